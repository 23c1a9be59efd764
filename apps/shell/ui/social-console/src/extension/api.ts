// The extension-style programming model the console's publishing logic is written against. The
// page builds one object of this shape over the native `social_host` command; the worker, the
// publication runner and their tests depend on this type only, never on how it is built.

/** The answer of the "info" action, read once when the page starts. */
export interface HostInfo {
  product: string;
  version: string;
  supported: boolean;
  adapterVersion: string;
  platform: string;
}

/** A social tab as the tab actions describe it. */
export interface TabInfo {
  id: number;
  windowId: number;
  url: string;
  active: boolean;
  status: string;
}

/** A social tab window as "window_get" describes it (physical pixels). */
export interface WindowInfo {
  id: number;
  width: number;
  height: number;
  state: 'minimized' | 'normal';
}

/** A temporary upload as "download_search" returns it. */
export interface TemporaryUpload {
  id: number;
  filename: string;
  [key: string]: unknown;
}

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };
export type JsonObject = { [key: string]: JsonValue };

/** Listeners called in insertion order with whatever `emit` is given. */
export interface ListenerSet<Args extends unknown[]> {
  addListener(listener: (...args: Args) => void): void;
  removeListener(listener: (...args: Args) => void): void;
  emit(...args: Args): void;
  readonly size: number;
}

export interface AlarmEvent {
  name: string;
}

export interface DebuggerTarget {
  tabId: number;
}

export interface InjectionResult<T> {
  frameId: 0;
  result: T;
}

export interface ScriptInjection<Args extends unknown[], T> {
  target: { tabId: number };
  func: (...args: Args) => T | Promise<T>;
  args?: Args;
  world?: string;
}

/** The keys forms `storage.local.get` accepts: none, one, several, or keys with defaults. */
export type StorageKeys = undefined | null | string | string[] | JsonObject;

export interface ExtensionApi {
  storage: {
    local: {
      get(keys?: StorageKeys): Promise<JsonObject>;
      set(values: JsonObject): Promise<void>;
      remove(keys: string | string[]): Promise<void>;
      setAccessLevel(options?: unknown): Promise<void>;
    };
  };
  runtime: {
    readonly id: string;
    getManifest(): { version: string };
    getPlatformInfo(): Promise<{ os: 'win' | 'mac' | 'linux' }>;
    getURL(path: string): string;
    onInstalled: ListenerSet<unknown[]>;
    onStartup: ListenerSet<unknown[]>;
    onMessage: ListenerSet<unknown[]>;
  };
  alarms: {
    onAlarm: ListenerSet<[AlarmEvent]>;
    create(name: string, options?: unknown): Promise<void>;
  };
  permissions: {
    contains(request?: unknown): Promise<boolean>;
  };
  tabs: {
    create(data: { url: string; active?: boolean }): Promise<TabInfo>;
    get(tabId: number): Promise<TabInfo>;
    update(tabId: number, data: { url?: string; active?: boolean }): Promise<TabInfo>;
    query(query?: unknown): Promise<TabInfo[]>;
  };
  windows: {
    get(windowId: number): Promise<WindowInfo>;
    update(windowId: number, data: JsonObject): Promise<{ id: number }>;
  };
  scripting: {
    executeScript<Args extends unknown[], T>(injection: ScriptInjection<Args, T>): Promise<InjectionResult<T>[]>;
  };
  debugger: {
    attach(target: DebuggerTarget, version?: string): Promise<void>;
    detach(target: DebuggerTarget): Promise<void>;
    sendCommand(target: DebuggerTarget, method: string, params?: JsonObject): Promise<JsonValue>;
    /** Each event as (source, method, params), like the page-debugging channel's own. */
    onEvent: ListenerSet<[DebuggerTarget, string, JsonValue]>;
  };
  downloads: {
    download(data: { filename: string; url: string }): Promise<number>;
    search(data: { id: number }): Promise<TemporaryUpload[]>;
    removeFile(id: number): Promise<void>;
  };
  action: {
    setBadgeText(details: unknown): Promise<void>;
    setBadgeBackgroundColor(details: unknown): Promise<void>;
  };
}

/** The page-side `fetch` replacement: standard signature, answered through the native relay. */
export type ConsoleFetch = (address: string | URL, options?: RequestInit) => Promise<Response>;
