import type { JsonValue, TabInfo } from '../extension/api';
import { applyDraftCleanup } from './cleanup';
import { connectAccount } from './connect';
import type { WorkerContext } from './context';
import { requestDevice } from './device-api';
import { pairThisApp } from './pairing';
import { createPoll } from './poll';

export const HEARTBEAT = 'heartbeat';

/** The planning-service worker as the console page uses it. */
export interface PlanningWorker {
  /** (Re)starts the heartbeat alarm. */
  init(): Promise<void>;
  /** Makes every "heartbeat" alarm run a poll; the page calls it once at start. */
  listenForHeartbeat(): void;
  api(path: string, body?: JsonValue): Promise<JsonValue>;
  /** One poll; never fails, and returns at once while another is running. */
  poll(): Promise<void>;
  applyDraftCleanup(orders: JsonValue | undefined): Promise<void>;
  /** The pairing flow, for the page's "Pair this app" button. */
  pairThisApp(tab: TabInfo): Promise<{ message: string }>;
  /** The account connection flow, for the page's "Connect selected account" button. */
  connectAccount(tab: TabInfo): Promise<{ message: string }>;
}

export function createPlanningWorker(context: WorkerContext): PlanningWorker {
  const poll = createPoll(context);
  const init = async (): Promise<void> => {
    await context.chrome.storage.local.setAccessLevel({ accessLevel: 'TRUSTED_CONTEXTS' });
    await context.chrome.alarms.create(HEARTBEAT, { periodInMinutes: 0.5 });
  };
  let listening = false;
  return {
    init,
    listenForHeartbeat() {
      if (listening) return;
      listening = true;
      context.chrome.alarms.onAlarm.addListener((alarm) => {
        if (alarm.name === HEARTBEAT) void poll();
      });
    },
    api: (path, body) => requestDevice(context, path, body),
    poll,
    applyDraftCleanup: (orders) => applyDraftCleanup(context, orders),
    pairThisApp: (tab) => pairThisApp(context, tab, { init, poll }),
    connectAccount: (tab) => connectAccount(context, tab, poll),
  };
}
