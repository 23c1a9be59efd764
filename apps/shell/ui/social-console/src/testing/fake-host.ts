// An in-memory `social_host` for tests of the console, its worker and its publication runner. It
// answers the same actions with the same error texts as the native command, and its page
// automation really runs page functions: against the test's own happy-dom document by default, or
// against a window a test hands in per tab.
import type { HostInfo, JsonObject, JsonValue, TabInfo, TemporaryUpload } from '../extension/api';
import type { SocialHost } from '../extension/host';

export interface HttpRequest {
  url: string;
  method: string;
  body: JsonValue;
  claim: string | null;
}

export interface HttpAnswer {
  status: number;
  contentType: string;
  body: string | Uint8Array;
}

export interface HostCall {
  action: string;
  data: unknown;
}

type Handler = (data: unknown) => unknown;

interface FakeTab {
  id: number;
  url: string;
  active: boolean;
  closed: boolean;
  loaderId: string;
  loads: number;
  page: Window;
}

interface World {
  tabId: number;
  loaderId: string;
}

export interface FakeHostOptions {
  info?: Partial<HostInfo>;
  state?: JsonObject;
  /** Answers "http"; without it every request fails like an unreachable service. */
  http?: (request: HttpRequest) => HttpAnswer | Promise<HttpAnswer>;
  /** Which addresses "tabs_create" and "tabs_update" accept (all that parse, unless given). */
  approved?: (url: string) => boolean;
}

export const STATE_KEYS = [
  'activePublication',
  'bindings',
  'inbox',
  'lastDiagnostic',
  'pairing',
  'publicationHistory',
] as const;

export const FRAME_ID = 'fake-top-frame';

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// What crosses the bridge is JSON text both ways; the fake makes values survive the same trip.
function viaJson<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

function toBase64(body: string | Uint8Array): string {
  const bytes = typeof body === 'string' ? new TextEncoder().encode(body) : body;
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

function parses(url: string): boolean {
  try {
    new URL(url);
    return true;
  } catch {
    return false;
  }
}

/** What a page-automation call answers when the page function throws, shaped like the protocol's own. */
function exceptionAnswer(thrown: unknown): JsonObject {
  if (thrown instanceof Error) {
    const description = `${thrown.name}: ${thrown.message}`;
    return {
      result: { type: 'object', subtype: 'error', description },
      exceptionDetails: {
        exceptionId: 1,
        text: 'Uncaught',
        lineNumber: 0,
        columnNumber: 0,
        exception: { type: 'object', subtype: 'error', className: thrown.name, description },
      },
    };
  }
  const value = viaJson(thrown as JsonValue) ?? null;
  return {
    result: { type: typeof thrown, value },
    exceptionDetails: { exceptionId: 1, text: 'Uncaught', lineNumber: 0, columnNumber: 0, exception: { type: typeof thrown, value } },
  };
}

export class FakeSocialHost {
  info: HostInfo;
  state: JsonObject;
  /** Every action as it arrived, in order (data after the JSON trip). */
  readonly calls: HostCall[] = [];
  readonly attached = new Set<number>();
  readonly uploads = new Map<number, TemporaryUpload>();
  private readonly tabs = new Map<number, FakeTab>();
  private readonly worlds = new Map<number, World>();
  private readonly overrides = new Map<string, Handler>();
  private queued: JsonObject[] = [];
  private nextId = 1000;
  private nextContext = 1;
  private readonly options: FakeHostOptions;

  constructor(options: FakeHostOptions = {}) {
    this.options = options;
    this.info = {
      product: 'Orlaya Browser',
      version: '0.1.23',
      supported: false,
      adapterVersion: '0.2.25',
      platform: 'linux',
      ...options.info,
    };
    this.state = viaJson(options.state ?? {});
  }

  /** The host function to hand to the code under test. */
  readonly invoke: SocialHost = async (action, data) => {
    const sent = viaJson(data);
    this.calls.push({ action, data: sent });
    const override = this.overrides.get(action);
    const answer = override ? await override(sent) : await this.dispatch(action, sent);
    return viaJson(answer ?? null);
  };

  /** Replaces one action's behaviour; a handler that throws makes the action fail with that text. */
  answer(action: string, handler: Handler): void {
    this.overrides.set(action, handler);
  }

  /** Makes an action fail with the given text from now on. */
  fail(action: string, text: string): void {
    this.answer(action, () => {
      throw new Error(text);
    });
  }

  /** The actions called so far, by name, optionally only those named `action`. */
  actions(action?: string): HostCall[] {
    return action === undefined ? [...this.calls] : this.calls.filter((call) => call.action === action);
  }

  /** Opens a social tab as if "tabs_create" had run; its page is `page` (the test's window by default). */
  openTab(url: string, page: Window = window): TabInfo {
    const id = this.nextId++;
    this.tabs.set(id, { id, url, active: true, closed: false, loaderId: `loader-${id}-1`, loads: 1, page });
    return this.tabInfo(id);
  }

  /** The user closes a tab window: lookups fail and the list leaves it out, as natively. */
  closeTab(id: number): void {
    const tab = this.tabs.get(id);
    if (tab) tab.closed = true;
  }

  /** A new document in the tab: a new loader id, and the old script worlds are gone. */
  reload(id: number, page?: Window): string {
    const tab = this.lookup(id);
    tab.loads += 1;
    tab.loaderId = `loader-${id}-${tab.loads}`;
    if (page) tab.page = page;
    return tab.loaderId;
  }

  loaderOf(id: number): string {
    return this.lookup(id).loaderId;
  }

  /** Queues a page-automation event for the "events" action. */
  pushEvent(tabId: number, method: string, params: JsonValue = {}): void {
    this.queued.push({ tabId, method, params });
  }

  private tabInfo(id: number): TabInfo {
    const tab = this.lookup(id);
    return { id, windowId: id, url: tab.url, active: tab.active, status: 'complete' };
  }

  private lookup(id: unknown): FakeTab {
    const tab = typeof id === 'number' ? this.tabs.get(id) : undefined;
    if (!tab) throw new Error('The owned publication window is no longer available.');
    if (tab.closed) throw new Error('The publication window was closed.');
    return tab;
  }

  private approved(url: string): boolean {
    return (this.options.approved ?? parses)(url);
  }

  private async dispatch(action: string, data: unknown): Promise<unknown> {
    const fields = isRecord(data) ? data : {};
    switch (action) {
      case 'info':
        return this.info;
      case 'storage_get':
        return this.state;
      case 'storage_set':
        return this.storageSet(data);
      case 'storage_remove':
        return this.storageRemove(data);
      case 'tabs_create':
        return this.tabsCreate(fields);
      case 'tabs_get':
        return this.tabInfo(this.lookup(fields['tabId']).id);
      case 'tabs_update':
        return this.tabsUpdate(fields);
      case 'tabs_list':
        return [...this.tabs.values()].filter((tab) => !tab.closed).map((tab) => this.tabInfo(tab.id));
      case 'window_get':
        return { id: this.lookup(fields['tabId']).id, width: 1280, height: 900, state: 'normal' };
      case 'window_update':
        return { id: this.lookup(fields['tabId']).id };
      case 'debugger_attach':
        this.attached.add(this.lookup(fields['tabId']).id);
        return null;
      case 'cdp':
        return this.cdp(fields);
      case 'events': {
        const taken = this.queued;
        this.queued = [];
        return taken;
      }
      case 'download':
        return this.download(fields);
      case 'download_search':
        return this.uploads.has(Number(fields['id'])) ? [this.uploads.get(Number(fields['id']))] : [];
      case 'download_remove':
        if (!this.uploads.delete(Number(fields['id']))) throw new Error('Unknown temporary upload.');
        return null;
      case 'http':
        return this.http(fields);
      default:
        throw new Error('Unsupported local publisher operation.');
    }
  }

  private storageSet(data: unknown): null {
    if (!isRecord(data)) throw new Error('Invalid state update.');
    for (const key of Object.keys(data).sort()) {
      if (!(STATE_KEYS as readonly string[]).includes(key)) throw new Error('Unsupported state key.');
    }
    Object.assign(this.state, data);
    return null;
  }

  private storageRemove(data: unknown): null {
    if (!Array.isArray(data)) throw new Error('Invalid state selection.');
    for (const key of data) {
      if (typeof key !== 'string') throw new Error('Invalid state key.');
      if (!(STATE_KEYS as readonly string[]).includes(key)) throw new Error('Unsupported state key.');
    }
    for (const key of data as string[]) delete this.state[key];
    return null;
  }

  private tabsCreate(fields: Record<string, unknown>): TabInfo {
    const url = fields['url'];
    if (typeof url !== 'string') throw new Error('Missing destination.');
    if (!this.approved(url)) throw new Error('This is not an approved social or Maestrel destination.');
    const tab = this.openTab(url);
    this.lookup(tab.id).active = fields['active'] !== false;
    return this.tabInfo(tab.id);
  }

  private tabsUpdate(fields: Record<string, unknown>): TabInfo {
    const tab = this.lookup(fields['tabId']);
    const url = fields['url'];
    if (typeof url === 'string') {
      if (!this.approved(url)) throw new Error('Unapproved destination.');
      tab.url = url;
      this.reload(tab.id);
    }
    if (fields['active'] === true) tab.active = true;
    return this.tabInfo(tab.id);
  }

  private download(fields: Record<string, unknown>): number {
    const filename = fields['filename'];
    if (typeof filename !== 'string' || typeof fields['url'] !== 'string') throw new Error('Invalid upload.');
    const id = this.nextId++;
    this.uploads.set(id, { id, filename: `/tmp/fake-uploads/${id}-${filename}`, exists: true });
    return id;
  }

  private async http(fields: Record<string, unknown>): Promise<JsonObject> {
    const handler = this.options.http;
    if (!handler) throw new Error('Maestrel could not be reached.');
    const request: HttpRequest = {
      url: String(fields['url']),
      method: String(fields['method']),
      body: (fields['body'] ?? null) as JsonValue,
      claim: typeof fields['claim'] === 'string' ? fields['claim'] : null,
    };
    const answer = await handler(request);
    return { status: answer.status, contentType: answer.contentType, body: toBase64(answer.body) };
  }

  private async cdp(fields: Record<string, unknown>): Promise<unknown> {
    const method = fields['method'];
    if (typeof method !== 'string') throw new Error('Missing native method.');
    const params = isRecord(fields['params']) ? fields['params'] : {};
    const tab = this.lookup(fields['tabId']);
    switch (method) {
      case 'Page.getFrameTree':
        return { frameTree: { frame: { id: FRAME_ID, loaderId: tab.loaderId, url: tab.url }, childFrames: [] } };
      case 'Page.createIsolatedWorld': {
        if (params['frameId'] !== FRAME_ID) throw new Error('No frame for given id found');
        const id = this.nextContext++;
        this.worlds.set(id, { tabId: tab.id, loaderId: tab.loaderId });
        return { executionContextId: id };
      }
      case 'Runtime.callFunctionOn':
        return this.callFunctionOn(tab, params);
      default:
        return {};
    }
  }

  private async callFunctionOn(tab: FakeTab, params: Record<string, unknown>): Promise<JsonObject> {
    const world = this.worlds.get(Number(params['executionContextId']));
    // A world belongs to one document: after a navigation the protocol no longer knows it.
    if (!world || world.tabId !== tab.id || world.loaderId !== tab.loaderId) {
      throw new Error('Cannot find context with specified id');
    }
    const declaration = params['functionDeclaration'];
    if (typeof declaration !== 'string') throw new Error('Invalid parameters');
    const given = Array.isArray(params['arguments']) ? params['arguments'] : [];
    const args = given.map((argument: unknown) => (isRecord(argument) ? argument['value'] : undefined));
    const page = tab.page;
    try {
      // The page's own globals shadow the test's, so the function sees the fixture document.
      const compiled = new Function('window', 'document', 'location', `return (${declaration});`) as (
        ...globals: unknown[]
      ) => (...values: unknown[]) => unknown;
      const value = await compiled(page, page.document, page.location)(...args);
      return value === undefined ? { result: { type: 'undefined' } } : { result: { type: typeof value, value: viaJson(value as JsonValue) } };
    } catch (thrown) {
      return exceptionAnswer(thrown);
    }
  }
}
