import type { JsonValue } from '../extension/api';
import { adapterVersion, clock, later, type WorkerContext } from './context';
import { applyDraftCleanup } from './cleanup';
import { isPaired, requestDevice } from './device-api';
import { inboxWithDraft, validDraft } from './drafts';
import { asArray, isJsonObject } from './json';

/** How soon the next poll comes while a publication is moving. */
export const PUBLICATION_STEP_MS = 3500;

export type Poll = () => Promise<void>;

function present(value: JsonValue | undefined): value is JsonValue {
  return value !== undefined && value !== null;
}

async function pollOnce(context: WorkerContext, poll: Poll): Promise<void> {
  if (!(await isPaired(context))) return;
  if (await context.runner.runPublication()) {
    later(context, () => void poll(), PUBLICATION_STEP_MS);
    return;
  }
  const answer = await requestDevice(context, 'poll', {
    claim_jobs: context.runnerEnabled(),
    protocol: 2,
    cleanup_protocol: 1,
    version: adapterVersion(context),
    platforms: await context.runner.publishingPlatforms(),
  });
  if (!isJsonObject(answer)) return;
  const cleanup = answer['cleanup'];
  if (present(cleanup) && !(Array.isArray(cleanup) && cleanup.length === 0)) {
    await applyDraftCleanup(context, cleanup);
  }
  const publication = answer['publication'];
  if (present(publication)) {
    if (!isJsonObject(publication)) return;
    await context.runner.startPublication(publication);
    later(context, () => void poll(), PUBLICATION_STEP_MS);
    return;
  }
  if (!present(answer['job'])) return;
  const draft = validDraft(answer['job']);
  const { inbox } = await context.chrome.storage.local.get('inbox');
  await context.chrome.storage.local.set({ inbox: inboxWithDraft(asArray(inbox), draft, clock(context)) });
  await requestDevice(context, `jobs/${encodeURIComponent(draft.id)}/result`, { status: 'ready_for_review' });
}

/**
 * The heartbeat's poll. Only one runs at a time: a call while one is running returns at once.
 * It never fails: whatever goes wrong, the next heartbeat tries again.
 */
export function createPoll(context: WorkerContext): Poll {
  let polling = false;
  const poll: Poll = async () => {
    if (polling) return;
    polling = true;
    try {
      await pollOnce(context, poll);
    } catch {
      // Swallowed on purpose: a poll has no one to tell, and the heartbeat retries.
    } finally {
      polling = false;
    }
  };
  return poll;
}
