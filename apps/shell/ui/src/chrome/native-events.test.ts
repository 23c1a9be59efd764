import { afterEach, describe, expect, it, vi } from 'vitest';
import type { OidcCallback } from '../auth/auth-session';
import type { DeploymentConfig } from '../config/deployment';
import { TAB_LIMIT } from '../content/page-requests';
import { readPayload } from '../shell/events';
import { type FakeBridge, type FakeHandler, installFakeBridge, removeFakeBridge } from '../shell/fake-bridge';
import { type ChromeStore, createChromeStore } from '../state/chrome-store';
import { createPanelStore } from '../state/panel-store';
import type { Tab } from '../state/tab';
import { type AppliedEvent, type NativeEventTargets, applyNativeEvent, connectNativeEvents, startNativeEvents } from './native-events';

const config: DeploymentConfig = { ecosystemDomain: 'tamberlyx.test', values: {} };

function webTab(id: string, url: string): Tab {
  return { id, title: new URL(url).hostname, kind: 'web', address: url, url, history: [url], historyIndex: 0, active: false };
}

const answer = () => null;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const activeTab = (chrome: ChromeStore) => chrome.getState().tabs.find((t) => t.id === chrome.getState().activeTabId)!;

interface Harness extends NativeEventTargets {
  bridge: FakeBridge;
  openDeepLink: ReturnType<typeof vi.fn<(address: string) => Promise<void>>>;
  tabNavigated: ReturnType<typeof vi.fn<NativeEventTargets['tabNavigated']>>;
  stop: () => void;
}

let harness: Harness | undefined;

/** Started stores with these tabs, the last one active, and the native events connected to them. */
function start(tabs: Tab[], handlers: Record<string, FakeHandler> = {}): Harness {
  const bridge = installFakeBridge({ save_tabs: answer, ...handlers });
  const panels = createPanelStore();
  const chrome = createChromeStore({ panels, config });
  const active = tabs[tabs.length - 1]!;
  chrome.setState({ tabs: tabs.map((t) => ({ ...t, active: t === active })), activeTabId: active.id, addressInput: active.address, hydrated: true });
  const targets = { chrome, panels, openDeepLink: vi.fn(async (_address: string) => {}), tabNavigated: vi.fn<NativeEventTargets['tabNavigated']>() };
  harness = { ...targets, bridge, stop: connectNativeEvents(targets) };
  return harness;
}

/** Stores for applying events directly, with no bridge at all. */
function targets(): NativeEventTargets {
  return { chrome: createChromeStore({ config }), panels: createPanelStore(), openDeepLink: vi.fn(async () => {}), tabNavigated: vi.fn() };
}

afterEach(() => {
  harness?.stop();
  harness = undefined;
  removeFakeBridge();
});

describe('applying one event', () => {
  const CALLBACK: OidcCallback = { code: 'c', state: 's', error: null, errorDescription: null };

  it('a sign-in callback goes to the sign-in flow, and the dialog closes once it succeeded', async () => {
    const t = targets();
    const handle = vi.spyOn(t.chrome.getState(), 'handleOidcCallback').mockResolvedValue();
    t.panels.getState().setLoginOpen(true);
    await applyNativeEvent(t, { name: 'tamberlyx-oidc-callback', payload: CALLBACK });
    expect(handle).toHaveBeenCalledWith(CALLBACK);
    expect(t.panels.getState().loginOpen).toBe(false);
  });

  it('a failed sign-in callback rejects and leaves the dialog open', async () => {
    const t = targets();
    vi.spyOn(t.chrome.getState(), 'handleOidcCallback').mockRejectedValue(new Error('OIDC state mismatch — possible CSRF'));
    t.panels.getState().setLoginOpen(true);
    await expect(applyNativeEvent(t, { name: 'tamberlyx-oidc-callback', payload: CALLBACK })).rejects.toThrow('OIDC state mismatch');
    expect(t.panels.getState().loginOpen).toBe(true);
  });

  it.each<{ case: string; event: AppliedEvent; opened: string[] }>([
    { case: 'the first address of a batch', event: { name: 'deep-link://new-url', payload: ['tbx://help', 'tbx://settings'] }, opened: ['tbx://help'] },
    { case: 'nothing for an empty batch', event: { name: 'deep-link://new-url', payload: [] }, opened: [] },
  ])('a deep link opens $case', async ({ event, opened }) => {
    const t = targets();
    await applyNativeEvent(t, event);
    expect(vi.mocked(t.openDeepLink).mock.calls).toEqual(opened.map((a) => [a]));
  });

  it('a page title and icon reach their tab', async () => {
    const t = targets();
    t.chrome.setState({ tabs: [webTab('tab-a', 'https://a.example/')], activeTabId: 'tab-a' });
    const icon = 'data:image/png;base64,iVBORw0KGgo=';
    await applyNativeEvent(t, { name: 'orlaya-tab-title', payload: { tabId: 'tab-a', title: 'Docs' } });
    await applyNativeEvent(t, { name: 'orlaya-tab-icon', payload: { tabId: 'tab-a', icon } });
    expect(t.chrome.getState().tabs[0]).toMatchObject({ title: 'Docs', icon });
  });

  it.each([
    { name: 'orlaya-tab-title', payload: { tabId: 't', title: 'Docs' }, read: { tabId: 't', title: 'Docs' } },
    { name: 'orlaya-tab-title', payload: { tabId: 't', title: null }, read: null },
    { name: 'orlaya-tab-icon', payload: { tabId: 't', icon: null }, read: { tabId: 't', icon: null } },
    { name: 'orlaya-tab-icon', payload: { tabId: 't', icon: 'data:image/png;base64,AA==' }, read: { tabId: 't', icon: 'data:image/png;base64,AA==' } },
    { name: 'orlaya-tab-icon', payload: { tabId: 't' }, read: null },
    { name: 'orlaya-tab-icon', payload: { tabId: 't', icon: 7 }, read: null },
    { name: 'orlaya-tab-load-failed', payload: { tabId: 't', url: 'https://a.example/', reason: 'tls', message: 'TLS handshake failed' }, read: { tabId: 't', url: 'https://a.example/', reason: 'tls', message: 'TLS handshake failed' } },
    { name: 'orlaya-tab-load-failed', payload: { tabId: 't', url: 'https://a.example/', reason: 'quota' }, read: { tabId: 't', url: 'https://a.example/', reason: 'other', message: '' } },
    { name: 'orlaya-tab-load-failed', payload: { tabId: 't', reason: 'refused', message: '' }, read: null },
  ] as const)('$name with $payload is read as $read', ({ name, payload, read }) => {
    expect(readPayload(name, payload)).toEqual(read);
  });

  it('a tab navigation is handed to the tab web view sync as it came', async () => {
    const t = targets();
    await applyNativeEvent(t, { name: 'orlaya-tab-navigated', payload: { tabId: 'tab-a', url: 'https://b.example/' } });
    expect(t.tabNavigated).toHaveBeenCalledWith({ tabId: 'tab-a', url: 'https://b.example/' });
  });
});

describe('the connected events', () => {
  it('a payload of the wrong shape is dropped with a warning and applies nothing', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { bridge, tabNavigated, openDeepLink } = start([webTab('tab-a', 'https://a.example/')]);
    bridge.emit('orlaya-tab-navigated', { tabId: 'tab-a' });
    bridge.emit('deep-link://new-url', 'tbx://help');
    await settle();
    expect(tabNavigated).not.toHaveBeenCalled();
    expect(openDeepLink).not.toHaveBeenCalled();
    expect(warn.mock.calls.map((c) => String(c[0]))).toEqual([
      '[events] "orlaya-tab-navigated" arrived in an unexpected shape and was dropped:',
      '[events] "deep-link://new-url" arrived in an unexpected shape and was dropped:',
    ]);
  });

  it('a failing event is logged under its own label and later events still arrive', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { bridge, openDeepLink } = start([webTab('tab-a', 'https://a.example/')]);
    openDeepLink.mockRejectedValueOnce(new Error('no route'));
    bridge.emit('deep-link://new-url', ['tbx://help']);
    bridge.emit('deep-link://new-url', ['tbx://settings']);
    await settle();
    expect(error).toHaveBeenCalledWith('[deep-link] failed:', new Error('no route'));
    expect(openDeepLink).toHaveBeenCalledTimes(2);
  });

  it('after stopping, no event reaches the chrome', async () => {
    const { bridge, chrome, tabNavigated, stop } = start([webTab('tab-a', 'https://a.example/')]);
    stop();
    bridge.emit('orlaya-new-tab', 'https://b.example/');
    bridge.emit('orlaya-tab-navigated', { tabId: 'tab-a', url: 'https://b.example/' });
    await settle();
    expect(chrome.getState().tabs).toHaveLength(1);
    expect(tabNavigated).not.toHaveBeenCalled();
  });

  it('opens the launch address, then only the first of each later batch, each once', async () => {
    const fake = installFakeBridge({ 'shell.deep_link_current': () => ['tbx://maestrel'] });
    const chrome = createChromeStore({ config });
    const open = vi.spyOn(chrome.getState(), 'openTamberlyx').mockResolvedValue();
    const stop = startNativeEvents({ chrome, panels: createPanelStore() }, vi.fn());
    await settle();
    fake.emit('deep-link://new-url', ['tbx://help', 'tbx://settings']);
    fake.emit('deep-link://new-url', ['tbx://maestrel']);
    await settle();
    expect(open.mock.calls).toEqual([['tbx://maestrel'], ['tbx://help']]);
    stop();
    fake.emit('deep-link://new-url', ['tbx://code']);
    expect(open).toHaveBeenCalledTimes(2);
  });
});

describe('what the pages ask for', () => {
  it('opens a new-window address once; asking again selects that tab', async () => {
    const { bridge, chrome } = start([webTab('tab-a', 'https://a.example/')]);
    bridge.emit('orlaya-new-tab', 'https://popup.example/x');
    await settle();
    const opened = activeTab(chrome);
    expect(opened).toMatchObject({ kind: 'web', url: 'https://popup.example/x', address: 'https://popup.example/x', title: 'popup.example', history: ['https://popup.example/x'] });
    chrome.getState().selectTab('tab-a');
    bridge.emit('orlaya-new-tab', 'https://popup.example/x');
    await settle();
    expect(chrome.getState().tabs).toHaveLength(2);
    expect(chrome.getState().activeTabId).toBe(opened.id);
  });

  it.each([
    { open: TAB_LIMIT - 1, after: TAB_LIMIT },
    { open: TAB_LIMIT, after: TAB_LIMIT },
  ])('with $open tabs open a new-window request leaves $after', async ({ open, after }) => {
    const tabs = Array.from({ length: open }, (_, i) => webTab(`tab-${i}`, `https://site${i}.example/`));
    const { bridge, chrome } = start(tabs);
    bridge.emit('orlaya-new-tab', 'https://one-more.example/');
    await settle();
    expect(chrome.getState().tabs).toHaveLength(after);
  });

  it('ignores new-window requests for addresses that are not web pages', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { bridge, chrome } = start([webTab('tab-a', 'https://a.example/')]);
    for (const address of ['javascript:alert(1)', 'file:///etc/passwd', 42]) bridge.emit('orlaya-new-tab', address);
    await settle();
    expect(chrome.getState().tabs).toHaveLength(1);
  });

  it('opens a custom address in the active tab through the route check', async () => {
    const { bridge, chrome } = start([webTab('tab-a', 'https://a.example/')], {
      normalize_navigation: () => ({ type: 'tamberlyx', uri: 'tamberlyx://settings', action: { kind: 'settings' } }),
      resolve_tamberlyx_route: () => ({ ok: true, action: { kind: 'settings' }, denied: false, reason: null }),
      load_store: answer,
      save_store: answer,
    });
    bridge.emit('orlaya-open-url', 'tbx://settings');
    await settle();
    expect(activeTab(chrome)).toMatchObject({ id: 'tab-a', kind: 'settings', address: 'tamberlyx://settings' });
    expect(bridge.calls.find((c) => c.name === 'normalize_navigation')?.args).toEqual({ input: 'tbx://settings' });
  });
});
