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
