import type {
  AlarmEvent,
  DebuggerTarget,
  ExtensionApi,
  InjectionResult,
  JsonObject,
  JsonValue,
  ListenerSet,
  ScriptInjection,
  StorageKeys,
  TabInfo,
} from '../../extension/api';
import { showPage } from './page-layout';

// A stand-in for the console's `chrome` object: the device state in memory, social tabs that show
// fixture pages, and page scripting that runs a function from its source text in the test's
// document, as the page's own scripting does in a tab.

const STATE_KEYS = ['pairing', 'bindings', 'inbox', 'publicationHistory', 'activePublication', 'lastDiagnostic'];
export const WINDOW_CLOSED = 'The publication window was closed.';
export const NO_PAGE_AUTOMATION = 'Native social publication currently requires the Windows WebView2 build.';

export interface FixturePage {
  url: string;
  html: string;
  lang?: string;
  /** Wires the page's own behaviour (what a click opens, for example). */
  setup?(document: Document): void;
}

interface FakeTab {
  info: TabInfo;
  page: FixturePage;
  closed: boolean;
}

class Listeners<Args extends unknown[]> implements ListenerSet<Args> {
  private readonly listeners: ((...args: Args) => void)[] = [];
  addListener(listener: (...args: Args) => void): void {
    this.listeners.push(listener);
  }
  removeListener(listener: (...args: Args) => void): void {
    const index = this.listeners.indexOf(listener);
    if (index >= 0) this.listeners.splice(index, 1);
  }
  emit(...args: Args): void {
    for (const listener of [...this.listeners]) listener(...args);
  }
  get size(): number {
    return this.listeners.length;
  }
}

const copy = <T extends JsonValue>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

export class FakeExtension {
  state: JsonObject = {};
  readonly tabs = new Map<number, FakeTab>();
  readonly alarmsCreated: string[] = [];
  readonly scriptCalls: { tabId: number; name: string; args: unknown[] }[] = [];
  /** Set to make every page-scripting call fail the way this platform refuses it. */
  refusePageScripting = false;
  private nextTabId = 1;
  private shownTab: number | null = null;

  constructor(initial: JsonObject = {}) {
    this.state = copy(initial);
  }

  openTab(page: FixturePage): TabInfo {
    const id = this.nextTabId++;
    const info: TabInfo = { id, windowId: id, url: page.url, active: true, status: 'complete' };
    this.tabs.set(id, { info, page, closed: false });
    return info;
  }

  closeTab(id: number): void {
    this.tabs.get(id)!.closed = true;
  }

  private tab(id: number): FakeTab {
    const tab = this.tabs.get(id);
    if (tab === undefined) throw new Error('The owned publication window is no longer available.');
    if (tab.closed) throw new Error(WINDOW_CLOSED);
    return tab;
  }

  private pick(keys: StorageKeys): JsonObject {
    if (keys === undefined || keys === null) return copy(this.state);
    const picked: JsonObject = {};
    const defaults: JsonObject = typeof keys === 'string' || Array.isArray(keys) ? {} : keys;
    const names = typeof keys === 'string' ? [keys] : Array.isArray(keys) ? keys : Object.keys(keys);
    for (const name of names) {
      const value = this.state[name];
      if (value !== undefined && value !== null) picked[name] = copy(value);
      else if (name in defaults) picked[name] = copy(defaults[name]!);
    }
    return picked;
  }

  private async runInTab<Args extends unknown[], T>(injection: ScriptInjection<Args, T>): Promise<InjectionResult<T>[]> {
    if (injection.world !== undefined && injection.world !== 'ISOLATED') throw new Error('Unsupported page execution world.');
    const tab = this.tab(injection.target.tabId);
    if (this.refusePageScripting) throw new Error(NO_PAGE_AUTOMATION);
    const args = (injection.args ?? []) as unknown[];
    this.scriptCalls.push({ tabId: injection.target.tabId, name: injection.func.name, args });
    if (this.shownTab !== tab.info.id) {
      showPage(tab.page.url, tab.page.html, tab.page.lang);
      tab.page.setup?.(document);
      this.shownTab = tab.info.id;
    }
    // Rebuilt from its source text with the arguments as JSON: a function that leans on anything
    // outside its own body fails here just as it would in the page.
    const run = new Function(`return (${injection.func.toString()}).apply(null, ${JSON.stringify(args)});`) as () => unknown;
    const value = await run();
    const result = (value === undefined ? undefined : JSON.parse(JSON.stringify(value))) as T;
    return [{ frameId: 0, result }];
  }

  readonly api: ExtensionApi = {
    storage: {
      local: {
        get: async (keys) => this.pick(keys),
        set: async (values) => {
          for (const key of Object.keys(values)) if (!STATE_KEYS.includes(key)) throw new Error('Unsupported state key.');
          for (const [key, value] of Object.entries(values)) this.state[key] = copy(value);
        },
        remove: async (keys) => {
          for (const key of typeof keys === 'string' ? [keys] : keys) delete this.state[key];
        },
        setAccessLevel: async () => {},
      },
    },
    runtime: {
      id: 'tamberlyx-native-social',
      getManifest: () => ({ version: '0.2.25' }),
      getPlatformInfo: async () => ({ os: 'mac' }),
      getURL: (path) => new URL(path, 'http://localhost/social/index.html').href,
      onInstalled: new Listeners<unknown[]>(),
      onStartup: new Listeners<unknown[]>(),
      onMessage: new Listeners<unknown[]>(),
    },
    alarms: {
      onAlarm: new Listeners<[AlarmEvent]>(),
      create: async (name) => {
        this.alarmsCreated.push(name);
      },
    },
    permissions: { contains: async () => false },
    tabs: {
      create: async (data) => this.openTab({ url: data.url, html: '' }),
      get: async (tabId) => this.tab(tabId).info,
      update: async (tabId) => this.tab(tabId).info,
      query: async () => [...this.tabs.values()].filter((tab) => !tab.closed).map((tab) => tab.info),
    },
    windows: {
      get: async (windowId) => ({ id: this.tab(windowId).info.id, width: 1280, height: 900, state: 'normal' }),
      update: async (windowId) => ({ id: this.tab(windowId).info.id }),
    },
    scripting: { executeScript: (injection) => this.runInTab(injection) },
    debugger: {
      attach: async () => {
        throw new Error('Native publication is not available on this runtime.');
      },
      detach: async () => {},
      sendCommand: async () => {
        throw new Error(NO_PAGE_AUTOMATION);
      },
      onEvent: new Listeners<[DebuggerTarget, string, JsonValue]>(),
    },
    downloads: {
      download: async () => 1,
      search: async () => [],
      removeFile: async () => {},
    },
    action: { setBadgeText: async () => {}, setBadgeBackgroundColor: async () => {} },
  };
}
