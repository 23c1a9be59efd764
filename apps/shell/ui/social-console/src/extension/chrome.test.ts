import { describe, expect, it, vi } from 'vitest';
import { FakeSocialHost } from '../testing/fake-host';
import type { AlarmEvent, ExtensionApi, JsonObject, StorageKeys } from './api';
import { alarmClock } from './alarms';
import { createChrome } from './chrome';
import { listenerSet } from './listeners';

function chromeOver(host: FakeSocialHost): { chrome: ExtensionApi; alarm: ReturnType<typeof listenerSet<[AlarmEvent]>> } {
  const alarm = listenerSet<[AlarmEvent]>();
  const clock = alarmClock(alarm);
  const chrome = createChrome({
    host: host.invoke,
    info: host.info,
    pageUrl: 'orlaya://localhost/social/index.html',
    alarm,
    debugEvent: listenerSet(),
    createAlarm: clock.create,
    executeScript: () => Promise.reject(new Error('not in this test')),
  });
  return { chrome, alarm };
}

describe('chrome.storage.local', () => {
  const state: JsonObject = {
    pairing: { device_id: 'd', token: 't' },
    bindings: {},
    inbox: null,
  };
  const forms: [string, StorageKeys, JsonObject][] = [
    ['no keys', undefined, state],
    ['null', null, state],
    ['one key', 'pairing', { pairing: state['pairing']! }],
    ['one missing key', 'lastDiagnostic', {}],
    ['an array, missing keys left out', ['bindings', 'activePublication', 'inbox'], { bindings: {}, inbox: null }],
    [
      'defaults for missing and null values only',
      { bindings: { x: 1 }, inbox: [], publicationHistory: [], pairing: null },
      { bindings: {}, inbox: [], publicationHistory: [], pairing: state['pairing']! },
    ],
  ];
  it.each(forms)('get with %s', async (_name, keys, expected) => {
    const host = new FakeSocialHost({ state });
    const { chrome } = chromeOver(host);
    const got = keys === undefined ? await chrome.storage.local.get() : await chrome.storage.local.get(keys);
    expect(got).toEqual(expected);
    expect(host.actions().map((call) => call.action)).toEqual(['storage_get']);
  });

  it('removes a single key as a list and keeps the rest', async () => {
    const host = new FakeSocialHost({ state });
    const { chrome } = chromeOver(host);
    await chrome.storage.local.remove('pairing');
    await chrome.storage.local.set({ inbox: [{ id: 'j' }] });
    expect(host.actions('storage_remove')[0]!.data).toEqual(['pairing']);
    expect(host.state).toEqual({ bindings: {}, inbox: [{ id: 'j' }] });
  });
});

describe('chrome members over the social host', () => {
  const table: [string, (chrome: ExtensionApi) => Promise<unknown>, string, unknown][] = [
    ['tabs.get', (c) => c.tabs.get(7), 'tabs_get', { tabId: 7 }],
    ['tabs.update', (c) => c.tabs.update(7, { url: 'https://x.com/home' }), 'tabs_update', { url: 'https://x.com/home', tabId: 7 }],
    ['tabs.query ignores its query', (c) => c.tabs.query({ active: true }), 'tabs_list', undefined],
    ['tabs.create', (c) => c.tabs.create({ url: 'https://x.com/', active: false }), 'tabs_create', { url: 'https://x.com/', active: false }],
    ['windows.get', (c) => c.windows.get(7), 'window_get', { tabId: 7 }],
    ['windows.update', (c) => c.windows.update(7, { state: 'normal' }), 'window_update', { state: 'normal', tabId: 7 }],
    ['debugger.attach drops the version', (c) => c.debugger.attach({ tabId: 7 }, '1.3'), 'debugger_attach', { tabId: 7 }],
    ['debugger.sendCommand', (c) => c.debugger.sendCommand({ tabId: 7 }, 'DOM.getDocument', { depth: 1 }), 'cdp', { tabId: 7, method: 'DOM.getDocument', params: { depth: 1 } }],
    ['downloads.download', (c) => c.downloads.download({ filename: 'a.png', url: 'data:image/png;base64,AA==' }), 'download', { filename: 'a.png', url: 'data:image/png;base64,AA==' }],
    ['downloads.search', (c) => c.downloads.search({ id: 3 }), 'download_search', { id: 3 }],
    ['downloads.removeFile', (c) => c.downloads.removeFile(3), 'download_remove', { id: 3 }],
  ];
  it.each(table)('%s', async (_name, use, action, data) => {
    const host = new FakeSocialHost();
    host.answer(action, () => null);
    await use(chromeOver(host).chrome);
    expect(host.calls).toEqual([{ action, data }]);
  });

  it('rejects with the action error text', async () => {
    const host = new FakeSocialHost();
    await expect(chromeOver(host).chrome.tabs.get(99)).rejects.toThrow('The owned publication window is no longer available.');
  });

  it.each([
    ['windows', 'win'],
    ['macos', 'mac'],
    ['linux', 'linux'],
    ['freebsd', 'linux'],
  ] as const)('maps the platform %s to %s, and answers the rest from info without a call', async (platform, os) => {
    const host = new FakeSocialHost({ info: { platform, adapterVersion: '9.9.9', supported: true } });
    const { chrome } = chromeOver(host);
    expect(await chrome.runtime.getPlatformInfo()).toEqual({ os });
    expect(chrome.runtime.getManifest()).toEqual({ version: '9.9.9' });
    expect(await chrome.permissions.contains({ origins: ['https://x.com/*'] })).toBe(true);
    expect(chrome.runtime.getURL('help.html')).toBe('orlaya://localhost/social/help.html');
    expect(chrome.runtime.id).toBe('tamberlyx-native-social');
    await chrome.debugger.detach({ tabId: 1 });
    await chrome.action.setBadgeText({ text: '1' });
    expect(host.calls).toEqual([]);
  });
});

describe('chrome.alarms', () => {
  it('emits the latest alarm every 30 seconds, whatever period was asked for', async () => {
    vi.useFakeTimers();
    try {
      const { chrome, alarm } = chromeOver(new FakeSocialHost());
      const seen: string[] = [];
      chrome.alarms.onAlarm.addListener((event) => seen.push(event.name));
      await chrome.alarms.create('first', { periodInMinutes: 0.1 });
      vi.advanceTimersByTime(29_999);
      expect(seen).toEqual([]);
      await chrome.alarms.create('heartbeat', { periodInMinutes: 5 });
      vi.advanceTimersByTime(60_000);
      expect(seen).toEqual(['heartbeat', 'heartbeat']);
      expect(alarm.size).toBe(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('listenerSet', () => {
  it('calls listeners in insertion order, and a removal during emit does not skip the next', () => {
    const set = listenerSet<[number]>();
    const seen: string[] = [];
    const first = (n: number): void => {
      seen.push(`first ${n}`);
      set.removeListener(first);
    };
    set.addListener(first);
    set.addListener((n) => seen.push(`second ${n}`));
    set.emit(1);
    set.emit(2);
    expect(seen).toEqual(['first 1', 'second 1', 'second 2']);
    expect(set.size).toBe(1);
  });
});
