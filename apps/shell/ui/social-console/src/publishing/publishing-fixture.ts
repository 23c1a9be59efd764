// Test support for the runner: an extension object whose page scripting runs page functions against
// the happy-dom fixture page, a scripted planning service, and a clock that only moves when told.
import type {
  DebuggerTarget,
  ExtensionApi,
  JsonObject,
  JsonValue,
  ListenerSet,
  ScriptInjection,
  TabInfo,
  TemporaryUpload,
  WindowInfo,
} from '../extension/api';
import { inPage } from '../page-functions/page-fixture';
import type { AccountInspection, PublishingContext } from './publication';

function listenerSet<Args extends unknown[]>(): ListenerSet<Args> {
  const listeners: ((...args: Args) => void)[] = [];
  return {
    addListener: (listener) => void listeners.push(listener),
    removeListener: (listener) => void listeners.splice(listeners.indexOf(listener) >>> 0, 1),
    emit: (...args) => listeners.slice().forEach((listener) => listener(...args)),
    get size() {
      return listeners.length;
    },
  };
}

export interface ProgressReport {
  status: string;
  message: string;
  body: JsonObject;
  /** The phase stored when the report was made. */
  storedPhase: string | undefined;
}

/** Page automation over the fixture page: node ids for elements, focus, typing, clicks and Enter. */
function automation(fake: FakePublishing, method: string, params: JsonObject): JsonValue {
  const nodes = fake.nodes;
  const idOf = (el: Element) => {
    if (!nodes.includes(el)) nodes.push(el);
    return nodes.indexOf(el) + 2;
  };
  const byId = (id: unknown) => nodes[Number(id) - 2] ?? null;
  const focused = () => document.activeElement as HTMLElement | null;
  const trusted = (event: Event) => Object.defineProperty(event, 'isTrusted', { value: true });
  switch (method) {
    case 'DOM.getDocument':
      return { root: { nodeId: 1 } };
    case 'DOM.querySelectorAll':
      return { nodeIds: Array.from(document.querySelectorAll(String(params['selector'])), idOf) };
    case 'DOM.describeNode':
      return { node: { backendNodeId: Number(params['nodeId']) + 1000 } };
    case 'DOM.focus':
      (byId(params['nodeId']) as HTMLElement | null)?.focus();
      return null;
    case 'DOM.setFileInputFiles':
      fake.fileSet = { files: params['files'] as string[], node: byId(params['nodeId'] ?? Number(params['backendNodeId']) - 1000) };
      fake.onFiles?.();
      return null;
    case 'Input.insertText':
      focused()!.textContent = `${fake.selectedAll ? '' : (focused()!.textContent ?? '')}${String(params['text'])}`;
      fake.selectedAll = false;
      return null;
    case 'Input.dispatchKeyEvent':
      if (params['type'] !== 'keyDown') return null;
      if (params['key'] === 'a' && params['modifiers'] === 2) fake.selectedAll = true;
      if (params['key'] === 'Enter' && params['modifiers'] === 8) focused()!.textContent += '\n';
      if (params['key'] === 'Enter' && params['modifiers'] === undefined && fake.trustedKeys) {
        focused()!.dispatchEvent(trusted(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
      }
      return null;
    case 'Input.dispatchMouseEvent': {
      if (params['type'] !== 'mousePressed') return null;
      const hit = document.elementFromPoint(Number(params['x']), Number(params['y']));
      fake.mouseHits.push(hit);
      const chooser = hit?.closest('[data-tamberlyx-native-select]');
      const field = chooser?.closest('[role="dialog"]')?.querySelector('input[type="file"]');
      if (chooser && field && fake.chooserOpens) {
        const backendNodeId = idOf(fake.chooserOpens === 'other' ? document.createElement('input') : field) + 1000;
        queueMicrotask(() => fake.context.chrome.debugger.onEvent.emit({ tabId: 7 }, 'Page.fileChooserOpened', { backendNodeId }));
      }
      return null;
    }
    default:
      return null;
  }
}

export interface FakePublishing {
  nodes: Element[];
  fileSet: { files: string[]; node: Element | null } | null;
  selectedAll: boolean;
  trustedKeys: boolean;
  mouseHits: (Element | null)[];
  chooserOpens: false | 'marked' | 'other';
  expireLongWaits: boolean;
  downloadState: JsonObject;
  /** What the page does once a file was set through page automation. */
  onFiles?: () => void;
  context: PublishingContext;
  storage: Map<string, JsonValue>;
  progress: ProgressReport[];
  commands: { method: string; params: JsonObject | undefined }[];
  downloads: Map<number, TemporaryUpload>;
  removed: number[];
  tab: TabInfo & { closed?: boolean };
  window: WindowInfo;
  clock: { now: number };
  /** How the service answers a report: by default the status, with a permit for the publishing step. */
  answer: (status: string, body: JsonObject) => JsonObject;
  identity: AccountInspection;
  permissions: boolean;
  media: Uint8Array;
}

export function fakePublishing(media: Uint8Array): FakePublishing {
  const storage = new Map<string, JsonValue>();
  const fake = {} as FakePublishing;
  const read = (keys: string[]) =>
    Object.fromEntries(keys.filter((key) => storage.has(key)).map((key) => [key, structuredClone(storage.get(key)!)]));
  const chrome: ExtensionApi = {
    storage: {
      local: {
        get: async (keys) => read(typeof keys === 'string' ? [keys] : Array.isArray(keys) ? keys : [...storage.keys()]),
        set: async (values) => Object.entries(values).forEach(([key, value]) => storage.set(key, structuredClone(value))),
        remove: async (keys) => [keys].flat().forEach((key) => storage.delete(key)),
        setAccessLevel: async () => undefined,
      },
    },
    runtime: {
      id: 'tamberlyx-native-social',
      getManifest: () => ({ version: '0.2.25' }),
      getPlatformInfo: async () => ({ os: 'linux' }),
      getURL: (path) => path,
      onInstalled: listenerSet(),
      onStartup: listenerSet(),
      onMessage: listenerSet(),
    },
    alarms: { onAlarm: listenerSet(), create: async () => undefined },
    permissions: { contains: async () => fake.permissions },
    tabs: {
      create: async (data) => ({ ...fake.tab, url: data.url }),
      get: async () => {
        if (fake.tab.closed) throw new Error('No tab with that id.');
        return { ...fake.tab, url: location.href };
      },
      update: async () => fake.tab,
      query: async () => [fake.tab],
    },
    windows: {
      get: async () => ({ ...fake.window }),
      update: async (_id, data) => {
        Object.assign(fake.window, data);
        return { id: fake.window.id };
      },
    },
    scripting: {
      executeScript: async <Args extends unknown[], T>(injection: ScriptInjection<Args, T>) => [
        { frameId: 0 as const, result: (await inPage(injection.func, ...((injection.args ?? []) as Args))) as T },
      ],
    },
    debugger: {
      attach: async () => undefined,
      detach: async () => undefined,
      sendCommand: async (_target: DebuggerTarget, method: string, params?: JsonObject) => {
        fake.commands.push({ method, params });
        return automation(fake, method, params ?? {});
      },
      onEvent: listenerSet(),
    },
    downloads: {
      download: async (data) => {
        const id = fake.downloads.size + 1;
        const size = atob(data.url.slice(data.url.indexOf(',') + 1)).length;
        fake.downloads.set(id, {
          id,
          filename: `/home/user/Downloads/${data.filename}`,
          url: data.url,
          byExtensionId: 'tamberlyx-native-social',
          state: 'complete',
          fileSize: size,
          exists: true,
          danger: 'safe',
          ...fake.downloadState,
        });
        return id;
      },
      search: async ({ id }) => (fake.downloads.has(id) ? [fake.downloads.get(id)!] : []),
      removeFile: async (id) => void fake.removed.push(id),
    },
    action: { setBadgeText: async () => undefined, setBadgeBackgroundColor: async () => undefined },
  };
  const context: PublishingContext = {
    chrome,
    fetch: async (address) => {
      if (!String(address).startsWith('https://maestrel.test/api/corvane/device/publications/')) return new Response('', { status: 404 });
      return new Response(fake.media as BodyInit, { status: 200 });
    },
    now: () => fake.clock.now,
    // Long waits (the chooser's 10 seconds) never end unless the test lets them expire at once.
    sleep: (ms) => {
      if (ms >= 10000 && !fake.expireLongWaits) return new Promise<void>(() => undefined);
      fake.clock.now += ms;
      return Promise.resolve();
    },
    base: 'https://maestrel.test',
    api: async (path, body = {}) => {
      if (!path.endsWith('/progress')) throw new Error(`unexpected device path ${path}`);
      const stored = storage.get('activePublication') as JsonObject | undefined;
      const status = String(body['status']);
      fake.progress.push({ status, message: String(body['message']), body, storedPhase: stored?.['phase'] as string | undefined });
      return { job: { id: path.split('/')[1]!, ...fake.answer(status, body) } };
    },
    inspect: async () => fake.identity,
    accountMenu: async () => ({ opened: false }),
  };
  Object.assign(fake, {
    context,
    storage,
    progress: [],
    commands: [],
    downloads: new Map(),
    removed: [],
    tab: { id: 7, windowId: 1, url: '', active: true, status: 'complete' },
    window: { id: 1, width: 1200, height: 900, state: 'normal' },
    clock: { now: Date.UTC(2026, 0, 1) },
    answer: (status: string) => (status === 'publishing' ? { status, permit: 'permit-1' } : { status }),
    identity: { identity: 'account-1', diagnostic: { code: 'ACCOUNT_DETECTED' } },
    permissions: false,
    media,
    nodes: [],
    fileSet: null,
    selectedAll: false,
    trustedKeys: true,
    mouseHits: [],
    chooserOpens: 'marked',
    expireLongWaits: false,
    downloadState: {},
  });
  return fake;
}
