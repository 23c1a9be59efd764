// The console's real worker: the planning-service worker with the publication runner behind its
// poll, both on the page's own `chrome` object and relay `fetch`.
import type { JsonObject, JsonValue } from '../extension/api';
import { accountMenu, inspect } from '../page-functions/identity';
import type { PublicationJob } from '../page-functions/publication-types';
import { type PublishingContext, publishingPlatforms, startPublication } from '../publishing/publication';
import { runPublication } from '../publishing/run-publication';
import type { PublicationRunner } from '../worker/context';
import { isJsonObject } from '../worker/json';
import { HEARTBEAT, type PlanningWorker, createPlanningWorker } from '../worker/worker';
import { BASE } from './destinations';
import type { ConsoleWorker, WorkerContext, WorkerFactory } from './worker-seam';

const asObject = (value: JsonValue | null): JsonObject => (isJsonObject(value) ? value : {});

/** The runner's view of the page: the worker's device requests and the account detection. */
function publishingContext(page: WorkerContext, api: (path: string, body?: JsonObject) => Promise<JsonValue>): PublishingContext {
  const { chrome } = page;
  return {
    chrome,
    fetch: page.fetch,
    now: () => Date.now(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    base: BASE,
    api: async (path, body) => asObject(await api(path, body)),
    inspect: async (tabId, platform) => {
      const found = await inspect(chrome, tabId, platform);
      // A page that answered nothing shows no account, which the runner treats as not verified.
      const diagnostic = asObject((found?.diagnostic ?? null) as JsonValue | null);
      return { identity: found?.identity ?? null, diagnostic: { ...diagnostic, code: found?.diagnostic?.code ?? 'NO_RESULT' } };
    },
    accountMenu: async (tabId, platform, action) => asObject(((await accountMenu(chrome, tabId, platform, action)) ?? null) as JsonValue),
  };
}

export const planningWorker: WorkerFactory = (page): ConsoleWorker => {
  let worker: PlanningWorker | undefined;
  // The runner reports through the worker's requests; the worker polls through the runner.
  const publishing = publishingContext(page, (path, body) => (worker as PlanningWorker).api(path, body));
  const runner: PublicationRunner = {
    runPublication: () => runPublication(publishing),
    startPublication: async (job) => void (await startPublication(publishing, job as unknown as PublicationJob)),
    publishingPlatforms: () => publishingPlatforms(publishing),
  };
  worker = createPlanningWorker({
    chrome: page.chrome,
    fetch: page.fetch,
    base: BASE,
    runner,
    runnerEnabled: () => page.page.enabled,
  });
  const planning = worker;
  return {
    init: () => planning.init(),
    poll: () => planning.poll(),
    onAlarm: (event) => {
      if (event.name === HEARTBEAT) void planning.poll();
    },
    pair: (tab) => planning.pairThisApp(tab),
    connect: (tab) => planning.connectAccount(tab),
  };
};
