// What the page needs from the planning-service worker. The page builds the worker once at start
// and hands it the same `chrome` object and relay `fetch` it uses itself.
import type { AlarmEvent, ConsoleFetch, ExtensionApi, TabInfo } from '../extension/api';

/** What a button's work may answer; the status line shows its message, else "Done.". */
export interface WorkOutcome {
  message?: string;
}

export interface WorkerContext {
  chrome: ExtensionApi;
  fetch: ConsoleFetch;
  /** The page's runner switch. */
  readonly page: { readonly enabled: boolean };
}

export interface ConsoleWorker {
  /** (Re)starts the heartbeat. */
  init(): Promise<void>;
  /** Asks the planning service for work once; never rejects. */
  poll(): Promise<void>;
  onAlarm(event: AlarmEvent): void;
  /** Pairs this app through the planning-service tab given. */
  pair(tab: TabInfo): Promise<WorkOutcome | void>;
  /** Binds the account signed in on the given social tab. */
  connect(tab: TabInfo): Promise<WorkOutcome | void>;
}

export type WorkerFactory = (context: WorkerContext) => ConsoleWorker;

/**
 * Stands in until the planning-service worker is part of the console: every flow that would need
 * it says so instead of pretending to work.
 */
export const workerNotBuilt: WorkerFactory = () => {
  const missing = (): Promise<never> => Promise.reject(new Error('The publishing worker is not part of this build.'));
  return {
    init: async () => {},
    poll: async () => {},
    onAlarm: () => {},
    pair: missing,
    connect: missing,
  };
};
