import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DeploymentConfig } from '../config/deployment';
import { connectNativeEvents } from '../chrome/native-events';
import { NavigationRow } from '../omnibox/navigation-row';
import { type FakeBridge, type FakeHandler, installFakeBridge, removeFakeBridge } from '../shell/fake-bridge';
import { type ChromeStore, createChromeStore } from '../state/chrome-store';
import { type PanelState, type PanelStore, createPanelStore } from '../state/panel-store';
import { StoresContext } from '../state/stores-context';
import type { Tab } from '../state/tab';
import { startContentSync } from './content-sync';

const config: DeploymentConfig = { ecosystemDomain: 'tamberlyx.test', values: { MAESTREL_URL: 'https://maestrel.tamberlyx.test' } };
const RECT = { x: 0, y: 97, width: 1280, height: 703 };

function webTab(id: string, url: string): Tab {
  return { id, title: new URL(url).hostname, kind: 'web', address: url, url, history: [url], historyIndex: 0, active: false };
}
const NEW_TAB: Tab = { id: 'tab-new', title: 'New Tab', kind: 'newtab', address: 'tamberlyx://newtab', history: ['tamberlyx://newtab'], historyIndex: 0, active: false };

interface Harness {
  bridge: FakeBridge;
  chrome: ChromeStore;
  panels: PanelStore;
  stop: () => void;
}

const answer = () => null;
let harness: Harness | undefined;

/** The sync over a 1280 × 800 window, with these tabs and the last one active. */
function start(tabs: Tab[], handlers: Record<string, FakeHandler> = {}): Harness {
  const bridge = installFakeBridge({
    sync_tab_webviews: answer,
    create_tab_webview: answer,
    set_tab_webviews_suspended: answer,
    save_tabs: answer,
    tab_location: answer,
    ...handlers,
  });
  const panels = createPanelStore();
  const chrome = createChromeStore({ panels, config });
  const active = tabs[tabs.length - 1]!;
  chrome.setState({ tabs: tabs.map((t) => ({ ...t, active: t === active })), activeTabId: active.id, addressInput: active.address, hydrated: true });
  const header = document.body.appendChild(document.createElement('div'));
  const viewport = document.body.appendChild(document.createElement('main'));
  header.getBoundingClientRect = () => new DOMRect(0, 0, 1280, 97);
  viewport.getBoundingClientRect = () => new DOMRect(RECT.x, RECT.y, RECT.width, RECT.height);
  const sync = startContentSync({ chrome, panels, viewport, header, config });
  // Page reports reach the sync the way they do in the chrome: as native events.
  const stopEvents = connectNativeEvents({ chrome, panels, openDeepLink: async () => {}, tabNavigated: sync.report });
  const stop = () => {
    sync.stop();
    stopEvents();
  };
  harness = { bridge, chrome, panels, stop };
  return harness;
}

async function settle(): Promise<void> {
  await vi.advanceTimersByTimeAsync(20);
}

/** The commands of the passes since the last look, and forgets them. */
function sent(bridge: FakeBridge) {
  const calls = bridge.calls.filter((c) => ['create_tab_webview', 'set_tab_webviews_suspended', 'sync_tab_webviews'].includes(c.name));
  bridge.calls.length = 0;
  return calls;
}

const activeTab = (chrome: ChromeStore) => chrome.getState().tabs.find((t) => t.id === chrome.getState().activeTabId)!;

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  harness?.stop();
  harness = undefined;
  cleanup();
  document.body.innerHTML = '';
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeBridge();
});

describe('what the native side is told', () => {
  it('places the web tabs with the active one shown; the new-tab page parks them all', async () => {
    const { bridge, chrome } = start([NEW_TAB, webTab('tab-a', 'https://a.example/')]);
    await settle();
    expect(sent(bridge)).toEqual([
      { name: 'sync_tab_webviews', args: { tabIds: ['tab-a'] } },
      { name: 'create_tab_webview', args: { tabId: 'tab-a', url: 'https://a.example/', ...RECT, active: true } },
      { name: 'set_tab_webviews_suspended', args: { suspended: false, activeTabId: 'tab-a' } },
    ]);
    chrome.getState().selectTab('tab-new');
    await settle();
    expect(sent(bridge)).toEqual([
      { name: 'sync_tab_webviews', args: { tabIds: ['tab-a'] } },
      { name: 'create_tab_webview', args: { tabId: 'tab-a', url: 'https://a.example/', ...RECT, active: false } },
      { name: 'set_tab_webviews_suspended', args: { suspended: false, activeTabId: null } },
    ]);
  });

  it('gives an ecosystem tab without a web address its site address', async () => {
    const site: Tab = { ...NEW_TAB, id: 'tab-m', kind: 'ecosystem', ecosystemKey: 'maestrel', title: 'Maestrel', address: 'tamberlyx://maestrel' };
    const { bridge } = start([site]);
    await settle();
    expect(sent(bridge)[1]).toEqual({
      name: 'create_tab_webview',
      args: { tabId: 'tab-m', url: 'https://maestrel.tamberlyx.test/content-board', ...RECT, active: true },
    });
  });

  const overlays: Array<{ overlay: string; open: (p: PanelState) => void; close: (p: PanelState) => void }> = [
    { overlay: 'the history menu', open: (p) => p.setHistoryOpen(true), close: (p) => p.setHistoryOpen(false) },
    { overlay: 'the bookmarks panel', open: (p) => p.setBookmarksOpen(true), close: (p) => p.setBookmarksOpen(false) },
    { overlay: 'the sign-in dialog', open: (p) => p.setLoginOpen(true), close: (p) => p.setLoginOpen(false) },
    { overlay: 'the cost dialog', open: (p) => p.openCloudCostPrompt({ estimatedCredits: 3, balance: 10, sufficient: true, creditsUrl: 'https://k.example/credits' }, () => {}), close: (p) => p.closeCloudCostPrompt() },
  ];

  it.each(overlays)('parks every view while $overlay is open and shows the active one again at the same place', async ({ open, close }) => {
    const { bridge, panels } = start([webTab('tab-b', 'https://b.example/'), webTab('tab-a', 'https://a.example/')]);
    await settle();
    sent(bridge);
    open(panels.getState());
    await settle();
    const opened = sent(bridge);
    expect(opened.filter((c) => c.name === 'create_tab_webview').map((c) => (c.args as { active: boolean }).active)).toEqual([false, false]);
    expect(opened.at(-1)).toEqual({ name: 'set_tab_webviews_suspended', args: { suspended: true, activeTabId: 'tab-a' } });
    close(panels.getState());
    await settle();
    const closed = sent(bridge);
    expect(closed[2]).toEqual({ name: 'create_tab_webview', args: { tabId: 'tab-a', url: 'https://a.example/', ...RECT, active: true } });
    expect(closed.at(-1)).toEqual({ name: 'set_tab_webviews_suspended', args: { suspended: false, activeTabId: 'tab-a' } });
  });

  it('parks every view while the toolbar\'s "More" menu is open', async () => {
    const { bridge, chrome, panels } = start([webTab('tab-a', 'https://a.example/')]);
    render(
      <StoresContext.Provider value={{ chrome, panels }}>
        <NavigationRow />
      </StoresContext.Provider>,
    );
    await settle();
    sent(bridge);
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    await settle();
    expect(sent(bridge).at(-1)).toEqual({ name: 'set_tab_webviews_suspended', args: { suspended: true, activeTabId: 'tab-a' } });
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    await settle();
    expect(sent(bridge).at(-1)).toEqual({ name: 'set_tab_webviews_suspended', args: { suspended: false, activeTabId: 'tab-a' } });
  });

  it('sends nothing after it has been stopped', async () => {
    const { bridge, chrome, stop } = start([webTab('tab-a', 'https://a.example/')]);
    stop();
    chrome.getState().selectTab('tab-a');
    bridge.emit('orlaya-new-tab', 'https://b.example/');
    await vi.advanceTimersByTimeAsync(3000);
    expect(bridge.calls).toEqual([]);
    expect(chrome.getState().tabs).toHaveLength(1);
  });
});

describe('what the pages report', () => {
  it('follows a link inside the page: address field, title and tab history', async () => {
    const { bridge, chrome } = start([webTab('tab-a', 'https://a.example/')]);
    await settle();
    bridge.emit('orlaya-tab-navigated', { tabId: 'tab-a', url: 'https://b.example/page' });
    expect(activeTab(chrome)).toMatchObject({ kind: 'web', url: 'https://b.example/page', title: 'b.example', history: ['https://a.example/', 'https://b.example/page'], historyIndex: 1 });
    expect(chrome.getState().addressInput).toBe('https://b.example/page');
    expect(bridge.calls.some((c) => c.name === 'save_tabs')).toBe(true);
    expect(chrome.getState().browsingHistory).toEqual([]);
  });

  it.each([
    { case: 'an address with a code parameter', report: { tabId: 'tab-a', url: 'https://b.example/cb?code=secret' } },
    { case: 'a tab that is gone', report: { tabId: 'tab-gone', url: 'https://b.example/' } },
    { case: 'a malformed payload', report: { tabId: 'tab-a' } },
  ])('ignores $case', async ({ report }) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { bridge, chrome } = start([webTab('tab-a', 'https://a.example/')]);
    await settle();
    const before = chrome.getState().tabs;
    bridge.emit('orlaya-tab-navigated', report);
    expect(chrome.getState().tabs).toBe(before);
  });

  it('keeps an ecosystem tab when its site arrives at the address it was sent, and follows it elsewhere', async () => {
    const site: Tab = { ...NEW_TAB, id: 'tab-m', kind: 'ecosystem', ecosystemKey: 'maestrel', title: 'Maestrel', address: 'tamberlyx://maestrel', history: ['tamberlyx://maestrel'] };
    const SITE = 'https://maestrel.tamberlyx.test/content-board';
    let location: string | null = null;
    const { bridge, chrome } = start([site], { tab_location: () => location });
    await settle();
    const before = chrome.getState().tabs;
    bridge.emit('orlaya-tab-navigated', { tabId: 'tab-m', url: SITE });
    location = SITE;
    await vi.advanceTimersByTimeAsync(2000);
    expect(chrome.getState().tabs).toBe(before);
    expect(chrome.getState().addressInput).toBe('tamberlyx://maestrel');
    bridge.emit('orlaya-tab-navigated', { tabId: 'tab-m', url: 'https://maestrel.tamberlyx.test/posts' });
    expect(activeTab(chrome)).toMatchObject({ kind: 'web', url: 'https://maestrel.tamberlyx.test/posts', history: ['tamberlyx://maestrel', 'https://maestrel.tamberlyx.test/posts'] });
  });

  it('picks up where the active view is through the location poll', async () => {
    let location: string | null = null;
    const { chrome } = start([webTab('tab-a', 'https://a.example/')], { tab_location: () => location });
    await settle();
    await vi.advanceTimersByTimeAsync(1000);
    expect(activeTab(chrome).url).toBe('https://a.example/');
    location = 'https://a.example/#section';
    await vi.advanceTimersByTimeAsync(1000);
    expect(activeTab(chrome)).toMatchObject({ url: 'https://a.example/#section', history: ['https://a.example/', 'https://a.example/#section'] });
  });

  it('never sends a second location question while one is outstanding', async () => {
    const { bridge } = start([webTab('tab-a', 'https://a.example/')], { tab_location: () => new Promise(() => {}) });
    await vi.advanceTimersByTimeAsync(5000);
    expect(bridge.calls.filter((c) => c.name === 'tab_location')).toHaveLength(1);
  });

  it('does not take the page being left for a navigation while the new address is still on its way', async () => {
    // The view still shows the old page until the next pass has sent the typed address.
    const { bridge, chrome } = start([webTab('tab-a', 'https://a.example/')], { tab_location: () => 'https://a.example/' });
    await settle();
    sent(bridge);
    chrome.setState((s) => ({ tabs: s.tabs.map((t) => ({ ...t, url: 'https://typed.example/', address: 'https://typed.example/' })) }));
    bridge.emit('orlaya-tab-navigated', { tabId: 'tab-a', url: 'https://a.example/' });
    expect(activeTab(chrome).url).toBe('https://typed.example/');
    await settle();
    expect(sent(bridge).find((c) => c.name === 'create_tab_webview')?.args).toMatchObject({ url: 'https://typed.example/' });
  });
});

describe('a load that fails', () => {
  const FAILED = 'https://127.0.0.1:8000/';
  const A = 'https://a.example/';
  // The shell's classifier: text without a scheme goes to https.
  const navigation = {
    normalize_navigation: (args: object | undefined) => {
      const input = (args as { input: string }).input;
      return { type: 'web', url: new URL(/^https?:\/\//.test(input) ? input : `https://${input}`).href };
    },
    load_store: () => null,
    save_store: answer,
    navigate_tab_webview: answer,
  };
  const failed = (tabId: string, url: string, reason = 'refused') => ({ tabId, url, reason, message: 'Could not connect: Connection refused' });
  const placements = (bridge: FakeBridge) =>
    sent(bridge)
      .filter((c) => c.name !== 'sync_tab_webviews')
      .map((c) => ({ name: c.name, ...(c.args as object) }))
      .map(({ name, ...args }) => (name === 'create_tab_webview' ? ['create', (args as { url: string }).url, (args as { active: boolean }).active] : ['suspended', (args as { activeTabId: string | null }).activeTabId]));
  const forced = (bridge: FakeBridge) => bridge.calls.filter((c) => c.name === 'navigate_tab_webview').map((c) => c.args);

  it('typed without a scheme on a new tab: the error page parks the view, the tab stays a new tab, and Try again loads it once it is there', async () => {
    const { bridge, chrome } = start([NEW_TAB], navigation);
    await chrome.getState().navigateActive('127.0.0.1:8000/');
    await settle();
    expect(placements(bridge)).toEqual([['create', FAILED, true], ['suspended', 'tab-new']]);

    bridge.emit('orlaya-tab-load-failed', failed('tab-new', FAILED));
    expect(chrome.getState().loadErrors['tab-new']).toEqual({ url: FAILED, reason: 'refused', message: 'Could not connect: Connection refused', httpAlternative: 'http://127.0.0.1:8000/', retrying: false });
    // The failed attempt is not the tab's address, in memory or on disk.
    expect(activeTab(chrome)).toMatchObject({ kind: 'newtab', address: 'tamberlyx://newtab', history: ['tamberlyx://newtab'], historyIndex: 0 });
    const saves = bridge.calls.filter((c) => c.name === 'save_tabs');
    expect(JSON.stringify(saves.at(-1)?.args)).not.toContain('8000');
    await settle();
    expect(placements(bridge)).toEqual([['suspended', null]]);

    await chrome.getState().retryLoad('tab-new');
    expect(chrome.getState().loadErrors['tab-new']?.retrying).toBe(true);
    expect(forced(bridge)).toEqual([{ tabId: 'tab-new', url: FAILED }]);
    await settle();
    // Still behind the error page while it loads.
    expect(placements(bridge)).toEqual([['create', FAILED, false], ['suspended', null]]);
    bridge.emit('orlaya-tab-navigated', { tabId: 'tab-new', url: FAILED });
    expect(chrome.getState().loadErrors).toEqual({});
    expect(activeTab(chrome)).toMatchObject({ kind: 'web', url: FAILED, history: ['tamberlyx://newtab', FAILED] });
    await settle();
    expect(placements(bridge)).toEqual([['create', FAILED, true], ['suspended', 'tab-new']]);
  });

  it('the location poll seeing the address being tried is no arrival: the failure still sends the tab back', async () => {
    let location: string | null = null;
    const { bridge, chrome } = start([NEW_TAB], { ...navigation, tab_location: () => location });
    await chrome.getState().navigateActive('127.0.0.1:8000/');
    await settle();
    // The view names the address it is trying before its load has even started.
    location = FAILED;
    await vi.advanceTimersByTimeAsync(1000);
    expect(bridge.calls.some((c) => c.name === 'tab_location')).toBe(true);
    bridge.emit('orlaya-tab-load-failed', failed('tab-new', FAILED));
    expect(activeTab(chrome)).toMatchObject({ kind: 'newtab', address: 'tamberlyx://newtab' });
    expect(chrome.getState().loadErrors['tab-new']).toMatchObject({ url: FAILED });
    // Nor does it end the error page.
    await vi.advanceTimersByTimeAsync(2000);
    expect(chrome.getState().loadErrors['tab-new']).toBeDefined();
  });

  it('from a web page: the tab goes back to that page and its title, and the view is sent back there behind the error page', async () => {
    const { bridge, chrome } = start([{ ...webTab('tab-a', A), title: 'Page A' }], navigation);
    await settle();
    await chrome.getState().navigateActive(FAILED);
    await settle();
    sent(bridge);
    bridge.emit('orlaya-tab-load-failed', failed('tab-a', FAILED, 'tls'));
    expect(activeTab(chrome)).toMatchObject({ url: A, title: 'Page A', history: [A], historyIndex: 0 });
    // Typed with its scheme: no http offer.
    expect(chrome.getState().loadErrors['tab-a']).toMatchObject({ url: FAILED, reason: 'tls', httpAlternative: null });
    await settle();
    expect(placements(bridge)).toEqual([['create', A, false], ['suspended', null]]);
    // The view getting back to the page it was on is not the failed address arriving.
    bridge.emit('orlaya-tab-navigated', { tabId: 'tab-a', url: A });
    expect(chrome.getState().loadErrors['tab-a']).toBeDefined();
  });

  it('going back to an address that fails leaves the tab where it was in its history', async () => {
    const B = 'https://b.example/';
    const { bridge, chrome } = start([{ ...webTab('tab-a', B), history: [A, B], historyIndex: 1 }], navigation);
    await settle();
    await chrome.getState().goBack();
    bridge.emit('orlaya-tab-load-failed', failed('tab-a', A, 'timeout'));
    expect(activeTab(chrome)).toMatchObject({ url: B, history: [A, B], historyIndex: 1 });
    expect(chrome.getState().loadErrors['tab-a']).toMatchObject({ url: A, reason: 'timeout' });
  });

  it.each([
    { case: 'a link the page followed', url: 'https://gone.example/' },
    { case: 'the address the tab was restored with', url: A },
  ])('for $case the tab is left as it is and Try again sends it there', async ({ url }) => {
    const { bridge, chrome } = start([webTab('tab-a', A)], navigation);
    await settle();
    const before = activeTab(chrome);
    bridge.emit('orlaya-tab-load-failed', failed('tab-a', url, 'name-not-found'));
    expect(activeTab(chrome)).toEqual(before);
    expect(chrome.getState().loadErrors['tab-a']).toMatchObject({ url, httpAlternative: null });
    await chrome.getState().retryLoad('tab-a');
    expect([activeTab(chrome).url, chrome.getState().addressInput]).toEqual([url, url]);
    expect(forced(bridge)).toEqual([{ tabId: 'tab-a', url }]);
  });

  it('an ecosystem site that fails shows the error page and Try again loads its site again, the tab staying the site', async () => {
    const SITE = 'https://maestrel.tamberlyx.test/content-board';
    const site: Tab = { ...NEW_TAB, id: 'tab-m', kind: 'ecosystem', ecosystemKey: 'maestrel', title: 'Maestrel', address: 'tamberlyx://maestrel', history: ['tamberlyx://maestrel'] };
    const { bridge, chrome } = start([site], navigation);
    await settle();
    bridge.emit('orlaya-tab-load-failed', failed('tab-m', SITE, 'timeout'));
    expect(chrome.getState().loadErrors['tab-m']).toMatchObject({ url: SITE, reason: 'timeout' });
    await chrome.getState().retryLoad('tab-m');
    expect(activeTab(chrome)).toMatchObject({ kind: 'ecosystem', address: 'tamberlyx://maestrel' });
    expect(forced(bridge)).toEqual([{ tabId: 'tab-m', url: SITE }]);
    bridge.emit('orlaya-tab-navigated', { tabId: 'tab-m', url: SITE });
    expect(chrome.getState().loadErrors).toEqual({});
  });

  it('Ctrl+R and sending the tab to the failed address again are trying again; elsewhere clears the page', async () => {
    const { bridge, chrome } = start([NEW_TAB], navigation);
    await chrome.getState().navigateActive('127.0.0.1:8000/');
    bridge.emit('orlaya-tab-load-failed', failed('tab-new', FAILED));
    await chrome.getState().reload();
    expect(forced(bridge)).toHaveLength(1);
    bridge.emit('orlaya-tab-load-failed', failed('tab-new', FAILED));
    await chrome.getState().navigateActive('127.0.0.1:8000/');
    await settle();
    expect(forced(bridge)).toHaveLength(2);
    expect(chrome.getState().loadErrors['tab-new']).toMatchObject({ retrying: true, httpAlternative: 'http://127.0.0.1:8000/' });
    await chrome.getState().navigateActive('http://127.0.0.1:8000/');
    expect(chrome.getState().loadErrors).toEqual({});
    expect(activeTab(chrome).url).toBe('http://127.0.0.1:8000/');
  });

  it('a page that moves on by itself behind the error page ends it', async () => {
    const { bridge, chrome } = start([webTab('tab-a', A)], navigation);
    await settle();
    bridge.emit('orlaya-tab-load-failed', failed('tab-a', 'https://gone.example/'));
    bridge.emit('orlaya-tab-navigated', { tabId: 'tab-a', url: 'https://a.example/next' });
    expect(chrome.getState().loadErrors).toEqual({});
    expect(activeTab(chrome).url).toBe('https://a.example/next');
  });

  it.each([
    { case: 'a closed tab', tabId: 'tab-gone' },
    { case: 'a tab that is a built-in page now', tabId: 'tab-new' },
  ])('a failure for $case shows nothing', async ({ tabId }) => {
    const { bridge, chrome } = start([webTab('tab-a', A), NEW_TAB], navigation);
    bridge.emit('orlaya-tab-load-failed', failed(tabId, FAILED));
    expect(chrome.getState().loadErrors).toEqual({});
  });
});
