// The `chrome` object the worker and the publication runner are written against, built over the
// `social_host` command. Members that have nothing to do on this system resolve without effect.
import type {
  AlarmEvent,
  DebuggerTarget,
  ExtensionApi,
  HostInfo,
  JsonObject,
  JsonValue,
  ListenerSet,
  TabInfo,
  TemporaryUpload,
  WindowInfo,
} from './api';
import type { SocialHost } from './host';
import { listenerSet } from './listeners';
import { pickStored } from './storage';

export const RUNTIME_ID = 'tamberlyx-native-social';

export interface ChromeParts {
  host: SocialHost;
  info: HostInfo;
  /** The page's own address, which `runtime.getURL` resolves against. */
  pageUrl: string;
  alarm: ListenerSet<[AlarmEvent]>;
  debugEvent: ListenerSet<[DebuggerTarget, string, JsonValue]>;
  createAlarm(name: string): void;
  executeScript: ExtensionApi['scripting']['executeScript'];
}

export function platformOs(platform: string): 'win' | 'mac' | 'linux' {
  if (platform === 'windows') return 'win';
  if (platform === 'macos') return 'mac';
  return 'linux';
}

const nothing = async (): Promise<void> => {};

export function createChrome(parts: ChromeParts): ExtensionApi {
  const { host, info } = parts;
  const call = async <T>(action: string, data?: unknown): Promise<T> => (await host(action, data)) as T;
  return {
    storage: {
      local: {
        get: async (keys) => pickStored(await call<JsonObject>('storage_get'), keys),
        set: async (values) => void (await host('storage_set', values)),
        remove: async (keys) => void (await host('storage_remove', typeof keys === 'string' ? [keys] : keys)),
        setAccessLevel: nothing,
      },
    },
    runtime: {
      id: RUNTIME_ID,
      getManifest: () => ({ version: info.adapterVersion }),
      getPlatformInfo: async () => ({ os: platformOs(info.platform) }),
      getURL: (path) => new URL(path, parts.pageUrl).href,
      onInstalled: listenerSet(),
      onStartup: listenerSet(),
      onMessage: listenerSet(),
    },
    alarms: {
      onAlarm: parts.alarm,
      create: async (name) => parts.createAlarm(name),
    },
    permissions: {
      contains: async () => info.supported,
    },
    tabs: {
      create: (data) => call<TabInfo>('tabs_create', data),
      get: (tabId) => call<TabInfo>('tabs_get', { tabId }),
      update: (tabId, data) => call<TabInfo>('tabs_update', { ...data, tabId }),
      query: () => call<TabInfo[]>('tabs_list'),
    },
    windows: {
      get: (windowId) => call<WindowInfo>('window_get', { tabId: windowId }),
      update: (windowId, data) => call<{ id: number }>('window_update', { ...data, tabId: windowId }),
    },
    scripting: {
      executeScript: parts.executeScript,
    },
    debugger: {
      attach: async (target) => void (await host('debugger_attach', { tabId: target.tabId })),
      detach: nothing,
      sendCommand: (target, method, params) => call<JsonValue>('cdp', { tabId: target.tabId, method, params }),
      onEvent: parts.debugEvent,
    },
    downloads: {
      download: (data) => call<number>('download', data),
      search: (data) => call<TemporaryUpload[]>('download_search', data),
      removeFile: async (id) => void (await host('download_remove', { id })),
    },
    action: {
      setBadgeText: nothing,
      setBadgeBackgroundColor: nothing,
    },
  };
}
