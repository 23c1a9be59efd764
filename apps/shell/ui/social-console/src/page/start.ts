// Brings the console page up: the host's answer first, then handlers, a first refresh, the
// runner where this system supports it, and the periodic refresh and event check.
import type { AlarmEvent, DebuggerTarget, HostInfo, JsonValue } from '../extension/api';
import { alarmClock } from '../extension/alarms';
import { createChrome } from '../extension/chrome';
import { startEventCheck } from '../extension/events';
import type { SocialHost } from '../extension/host';
import { failureText } from '../extension/host';
import { listenerSet } from '../extension/listeners';
import { relayFetch } from '../extension/network';
import { pageScripting } from '../extension/scripting';
import { BUTTON_IDS, findElements } from './elements';
import { buttonWork } from './buttons';
import { refresh } from './refresh';
import { buttonRunner, showStatus } from './status';
import type { ConsoleWorker, WorkerFactory } from './worker-seam';

export const REFRESH_MS = 3_000;

export const READY_TEXT = 'Open Maestrel, sign in and pair this app. Then connect each social account.';
export const UNSUPPORTED_TEXT = 'Native publishing requires the Windows build. Use Maestrel with Corvane on this system.';
const RUN_ON_TEXT = 'Approved scheduled jobs can run while this console and computer stay online.';
const RUN_OFF_TEXT = 'New jobs paused. An active submission will finish reconciliation.';

export interface ConsoleStart {
  host: SocialHost;
  doc: Document;
  pageUrl: string;
  makeWorker: WorkerFactory;
}

/** The running page; `stop` ends its timers (the window closing does the same). */
export interface RunningConsole {
  info: HostInfo;
  readonly enabled: boolean;
  stop(): void;
}

/**
 * A console driven by automation (the end-to-end tests) can ask for one poll: where publishing is
 * not supported nothing else ever polls, and the worker's path through the native relay must
 * still be shown working. A console used by a person never has it.
 */
function exposePollWhenDriven(doc: Document, worker: ConsoleWorker): void {
  const view = doc.defaultView;
  if (view?.navigator.webdriver === true) Object.assign(view, { __orlayaConsolePoll: () => worker.poll() });
}

export async function startConsole(start: ConsoleStart): Promise<RunningConsole> {
  const { host, doc } = start;
  const elements = findElements(doc);
  let info: HostInfo;
  try {
    info = (await host('info')) as HostInfo;
  } catch (reason) {
    showStatus(elements.status, failureText(reason), true);
    throw reason;
  }

  const alarm = listenerSet<[AlarmEvent]>();
  const debugEvent = listenerSet<[DebuggerTarget, string, JsonValue]>();
  const clock = alarmClock(alarm);
  const chrome = createChrome({
    host,
    info,
    pageUrl: start.pageUrl,
    alarm,
    debugEvent,
    createAlarm: clock.create,
    executeScript: pageScripting(host).executeScript,
  });
  const page = { enabled: false };
  const worker = start.makeWorker({ chrome, fetch: relayFetch(host), page });
  const redraw = (): Promise<void> =>
    refresh({
      chrome,
      info,
      elements,
      openReceipt: (url) =>
        void chrome.tabs.create({ url, active: true }).catch((reason: unknown) => showStatus(elements.status, failureText(reason), true)),
    });

  alarm.addListener((event) => worker.onAlarm(event));
  const run = buttonRunner(elements.status, redraw);
  const works = buttonWork({
    chrome,
    worker,
    elements,
    refresh: redraw,
    toggleRun: async () => {
      page.enabled = !page.enabled;
      elements.run.textContent = page.enabled ? 'Pause new jobs' : 'Run approved schedule';
      if (!page.enabled) return { message: RUN_OFF_TEXT };
      await worker.init();
      void worker.poll();
      return { message: RUN_ON_TEXT };
    },
  });
  for (const id of BUTTON_IDS) elements.buttons[id].addEventListener('click', () => void run(works[id]));

  await redraw().catch(() => {});
  if (info.supported) {
    await worker.init();
    void worker.poll();
  }
  showStatus(elements.status, info.supported ? READY_TEXT : UNSUPPORTED_TEXT);

  exposePollWhenDriven(doc, worker);
  const refreshTimer = setInterval(() => void redraw().catch(() => {}), REFRESH_MS);
  const stopEvents = startEventCheck(host, debugEvent);
  return {
    info,
    get enabled() {
      return page.enabled;
    },
    stop() {
      clearInterval(refreshTimer);
      stopEvents();
      clock.stop();
    },
  };
}
