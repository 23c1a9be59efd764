import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DeploymentConfig } from '../config/deployment';
import { type FakeHandler, installFakeBridge, removeFakeBridge } from '../shell/fake-bridge';
import { type ChromeDependencies, createChromeStore } from './chrome-store';
import { createPanelStore } from './panel-store';
import type { Tab } from './tab';

const config: DeploymentConfig = {
  ecosystemDomain: 'tamberlyx.example',
  values: {
    KESTRUM_URL: 'https://kestrum.tamberlyx.example',
    USER_KESTRUM_REGISTER_URL: 'https://kestrum.tamberlyx.example/register',
    MAESTREL_URL: 'https://maestrel.tamberlyx.example',
  },
};

const REFUSAL = 'Missing capability or internal-only route on public build';
const NATIVE_ROUTES: Record<string, { kind: string; needs?: string[] }> = {
  settings: { kind: 'settings' },
  maestrel: { kind: 'maestrel', needs: ['maestrel:access'] },
  kestrum: { kind: 'kestrum', needs: ['sso:ecosystem'] },
  'ai-search': { kind: 'aiSearch' },
  newtab: { kind: 'newTab' },
};

/** Persistence in memory plus the native address commands, answering the way the shell does. */
function shell(stored: { tabs?: unknown; stores?: Record<string, unknown> } = {}, overrides: Record<string, FakeHandler> = {}) {
  const files: Record<string, unknown> = { ...stored.stores };
  let tabs: unknown = stored.tabs ?? [];
  const route = (uri: string) => NATIVE_ROUTES[uri.replace('tamberlyx://', '').split(/[/?]/)[0]!] ?? { kind: 'newTab' };
  const fake = installFakeBridge({
    load_tabs: () => tabs,
    save_tabs: (a) => {
      tabs = (a as { tabs: unknown }).tabs;
      return null;
    },
    load_store: (a) => files[(a as { name: string }).name] ?? null,
    save_store: (a) => {
      const { name, data } = a as { name: string; data: unknown };
      files[name] = data;
      return null;
    },
    get_build_info: () => ({ channel: 'public', version: '0.1.23', features: ['public'] }),
    auth_has_token: () => false,
    set_block_trackers: () => null,
    eval_tab_webview: () => null,
    normalize_navigation: (a) => {
      const input = (a as { input: string }).input.trim();
      const custom = /^(tamberlyx|tbx|zolt):\/{0,2}(.*)$/.exec(input);
      if (custom) {
        if (custom[2] === '') throw 'missing host';
        const uri = `tamberlyx://${custom[2]}`;
        return { type: 'tamberlyx', uri, action: { kind: route(uri).kind } };
      }
      return { type: 'web', url: input.startsWith('http://') || input.startsWith('https://') ? input : `https://${input}` };
    },
    resolve_tamberlyx_route: (a) => {
      const { raw, capabilities } = a as { raw: string; capabilities: string[] };
      const r = route(raw);
      const ok = (r.needs ?? []).every((c) => capabilities.includes(c));
      return { ok, denied: !ok, reason: ok ? null : REFUSAL, action: { kind: r.kind } };
    },
    ...overrides,
  });
  return { fake, files, tabs: () => tabs as Tab[] };
}

async function started(deps: ChromeDependencies = {}) {
  const store = createChromeStore({ config, ...deps });
  await store.getState().init();
  return store;
}

afterEach(() => {
  removeFakeBridge();
  vi.useRealTimers();
});

describe('start-up', () => {
  it('with no stored tabs shows one assistant tab', async () => {
    shell();
    const s = (await started()).getState();
    expect(s.tabs).toHaveLength(1);
    expect(s.tabs[0]).toMatchObject({ kind: 'aisearch', title: 'Orlaya', active: true });
    expect(s.hydrated).toBe(true);
  });

  it('activates the last stored tab and gives missing ids, histories and assistant state', async () => {
    shell({
      tabs: [
        { id: 'a', title: 'Settings', kind: 'settings', address: 'tamberlyx://settings', history: ['tamberlyx://settings'], historyIndex: 0 },
        { title: 'Orlaya', kind: 'aisearch', address: 'tamberlyx://ai-search' },
        'garbage',
        { kind: 'web' },
      ],
    });
    const s = (await started()).getState();
    expect(s.tabs).toHaveLength(2);
    const last = s.tabs[1]!;
    expect(last.id).toMatch(/^tab-\d+-[0-9a-z]{1,7}$/);
    expect(last).toMatchObject({ active: true, history: ['tamberlyx://ai-search'], historyIndex: 0 });
    expect(last.ai).toMatchObject({ intent: 'unknown', streaming: false });
    expect(s.activeTabId).toBe(last.id);
    expect(s.tabs[0]!.active).toBe(false);
  });

  it('a stored tab carrying a sign-in callback comes back as the new-tab address titled Tamberlyx', async () => {
    shell({
      tabs: [
        {
          id: 'a',
          title: 'Signing in',
          kind: 'tamberlyx',
          address: 'tamberlyx://auth/callback?code=secret&state=s',
          history: ['tamberlyx://newtab', 'tamberlyx://auth/callback?code=secret&state=s'],
          historyIndex: 1,
        },
      ],
    });
    const tab = (await started()).getState().tabs[0]!;
    expect(tab).toMatchObject({ address: 'tamberlyx://newtab', title: 'Tamberlyx', history: ['tamberlyx://newtab'], historyIndex: 0 });
  });

  it('settings with only the older defaultSearch field get google and every other default', async () => {
    shell({ stores: { settings: { defaultSearch: 'bing' } } });
    expect((await started()).getState().settings).toEqual({
      theme: 'dark',
      searchEngine: 'google',
      ecosystemLive: true,
      aiLiteMode: true,
      socialBridgeEnabled: false,
      blockTrackers: true,
      homepage: 'ai-search',
      defaultSearch: 'bing',
    });
  });

  it('failing loads fall back, warn with their label and never block start-up', async () => {
    const fail = () => {
      throw 'disk on fire';
    };
    const { fake } = shell({}, { load_tabs: fail, load_store: fail, get_build_info: fail, auth_has_token: fail });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const s = (await started()).getState();
    expect(s.hydrated).toBe(true);
    expect(s.buildInfo).toEqual({ channel: 'public', version: '0.1.23', features: ['public'] });
    const labels = warn.mock.calls.map((c) => String(c[0]));
    // A failing token-presence check is not a fallback: the window's own session copy answers it.
    for (const label of ['build info', 'settings', 'bookmarks', 'session', 'tabs', 'browsing history']) {
      expect(labels).toContain(`Orlaya Browser startup fallback: ${label}`);
    }
    expect(fake.calls.find((c) => c.name === 'set_block_trackers')?.args).toEqual({ enabled: true });
  });

  it('a signed-in session without a stored token is cleared', async () => {
    const { files } = shell({ stores: { session: { loggedIn: true, email: 'a@b', capabilities: [], authMethod: 'oidc' } } });
    await started();
    expect(files['session']).toBeNull();
  });
});

describe('tabs', () => {
  it('closing the only tab leaves one fresh assistant tab, and Ctrl+Shift+T brings it back under a new id', async () => {
    shell();
    const store = await started();
    const only = store.getState().tabs[0]!;
    await store.getState().closeTab(only.id);
    const s = store.getState();
    expect(s.tabs).toHaveLength(1);
    expect(s.tabs[0]!.id).not.toBe(only.id);
    expect(s.tabs[0]).toMatchObject({ kind: 'aisearch', active: true });
    await store.getState().reopenClosedTab();
    const reopened = store.getState().tabs[1]!;
    expect(reopened.address).toBe(only.address);
    expect(reopened.id).not.toBe(only.id);
    expect(store.getState().activeTabId).toBe(reopened.id);
    expect(store.getState().closedTabs).toEqual([]);
  });

  it('closing the active one of three activates the last remaining tab, not the neighbour', async () => {
    shell();
    const store = await started();
    await store.getState().addTab();
    await store.getState().addTab();
    const [a, b, c] = store.getState().tabs.map((t) => t.id);
    store.getState().selectTab(b!);
    await store.getState().closeTab(b!);
    expect(store.getState().activeTabId).toBe(c);
    store.getState().selectTab(a!);
    await store.getState().closeTab(c!);
    expect(store.getState().activeTabId).toBe(a);
    expect(store.getState().tabs.filter((t) => t.active).map((t) => t.id)).toEqual([a]);
  });

  it('closing an unknown id changes nothing, even with one tab left', async () => {
    const { fake } = shell();
    const store = await started();
    const before = store.getState().tabs;
    await store.getState().closeTab('tab-gone');
    expect(store.getState().tabs).toBe(before);
    expect(store.getState().closedTabs).toEqual([]);
    expect(fake.calls.some((c) => c.name === 'save_tabs')).toBe(false);
  });

  it('the 26th closed tab pushes the oldest out', async () => {
    shell();
    const store = await started();
    const closedIds: string[] = [];
    for (let i = 0; i < 26; i += 1) {
      await store.getState().addTab();
      const id = store.getState().activeTabId;
      closedIds.push(id);
      await store.getState().closeTab(id);
    }
    const closed = store.getState().closedTabs.map((t) => t.id);
    expect(closed).toHaveLength(25);
    expect(closed[0]).toBe(closedIds[25]);
    expect(closed).not.toContain(closedIds[0]);
  });

  it('persists without the active flag and sanitised; selecting does not persist', async () => {
    const { fake, tabs } = shell();
    const store = await started();
    await store.getState().addTab({ address: 'https://x.tamberlyx.example/login?token=t', kind: 'web', url: 'https://x.tamberlyx.example/login?token=t' });
    expect(tabs()[1]).toMatchObject({ address: 'https://x.tamberlyx.example/', title: 'Tamberlyx' });
    expect(tabs().every((t) => !('active' in t))).toBe(true);
    const saves = fake.calls.filter((c) => c.name === 'save_tabs').length;
    store.getState().selectTab(store.getState().tabs[0]!.id);
    store.getState().selectTab('unknown');
    expect(fake.calls.filter((c) => c.name === 'save_tabs')).toHaveLength(saves);
  });

  it('duplicating copies the assistant state without sharing it', async () => {
    shell();
    const store = await started();
    store.getState().setQuery('hello');
    await store.getState().duplicateTab();
    const [original, copy] = store.getState().tabs;
    expect(copy!.id).not.toBe(original!.id);
    expect(copy!.ai?.query).toBe('hello');
    expect(copy!.ai).not.toBe(original!.ai);
  });

  it('a failing tab write surfaces to the action', async () => {
    shell({}, { save_tabs: () => {
      throw 'read-only file system';
    } });
    const store = await started();
    await expect(store.getState().addTab()).rejects.toThrow('read-only file system');
  });
});

describe('history, bookmarks and status', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  });

  it('visiting an address already in history moves it to the top; the list stays at 500', async () => {
    const old = Array.from({ length: 500 }, (_, i) => ({ id: `h${i}`, title: `t${i}`, address: `https://site${i}.example/`, visitedAt: i }));
    const { files } = shell({ stores: { 'browsing-history': old } });
    const store = await started();
    await store.getState().navigateActive('https://site7.example/');
    const list = store.getState().browsingHistory;
    expect(list).toHaveLength(500);
    expect(list[0]).toMatchObject({ address: 'https://site7.example/', title: 'site7.example' });
    expect(list.filter((e) => e.address === 'https://site7.example/')).toHaveLength(1);
    await store.getState().navigateActive('https://new.example/');
    expect(store.getState().browsingHistory).toHaveLength(500);
    expect(files['browsing-history']).toEqual(store.getState().browsingHistory);
  });

  it('bookmarking an address already bookmarked changes nothing and says so without a timer', async () => {
    const { fake } = shell();
    const store = await started();
    await store.getState().addBookmark();
    expect(store.getState().statusMessage).toBe('Bookmark saved');
    vi.advanceTimersByTime(2000);
    expect(store.getState().statusMessage).toBeNull();
    const writes = fake.calls.filter((c) => c.name === 'save_store').length;
    await store.getState().addBookmark();
    expect(store.getState().bookmarks).toHaveLength(1);
    expect(store.getState().statusMessage).toBe('Already bookmarked');
    expect(fake.calls.filter((c) => c.name === 'save_store')).toHaveLength(writes);
    vi.advanceTimersByTime(10_000);
    expect(store.getState().statusMessage).toBe('Already bookmarked');
  });

  it('a later message is not cleared by the earlier message timer', async () => {
    shell();
    const store = await started();
    store.getState().showStatus('first', 1000);
    vi.advanceTimersByTime(500);
    store.getState().showStatus('second', 1000);
    vi.advanceTimersByTime(600);
    expect(store.getState().statusMessage).toBe('second');
  });

  it('updating settings stores them and forwards tracker blocking', async () => {
    const { fake, files } = shell();
    const store = await started();
    await store.getState().updateSettings({ blockTrackers: false });
    expect(files['settings']).toMatchObject({ blockTrackers: false, searchEngine: 'google' });
    expect(fake.calls.at(-1)).toEqual({ name: 'set_block_trackers', args: { enabled: false } });
    expect(store.getState().statusMessage).toBe('Settings saved');
  });

  it('a failing store write surfaces and hides the status message', async () => {
    shell({}, { save_store: () => {
      throw 'no space';
    } });
    const store = await started();
    await expect(store.getState().addBookmark()).rejects.toThrow('no space');
    expect(store.getState().statusMessage).toBeNull();
  });
});

describe('navigation', () => {
  async function on(text: string, opts: { engine?: string; caps?: string[]; from?: string } = {}) {
    const bridge = shell({ stores: { settings: { searchEngine: opts.engine ?? 'google' } } });
    const panels = createPanelStore();
    const store = await started({ panels, pause: async () => {} });
    if (opts.caps) store.setState({ identity: { ...store.getState().identity!, capabilities: opts.caps } });
    if (opts.from) await store.getState().navigateActive(opts.from);
    await store.getState().navigateActive(text);
    const active = store.getState().tabs.find((t) => t.active)!;
    return { store, active, panels, bridge };
  }

  it.each([
    ['google, on the assistant tab', 'google', 'web', 'https://www.google.com/search?q=weather%20today'],
    ['the assistant engine', 'tamberlyx', 'aisearch', 'tamberlyx://ai-search'],
  ])("'weather today' with %s", async (_name, engine, kind, input) => {
    const { store, active } = await on('weather today', { engine });
    expect(active.kind).toBe(kind);
    expect(store.getState().addressInput).toBe(input);
    if (kind === 'aisearch') expect(active.ai).toMatchObject({ query: 'weather today', intent: 'search', streaming: false });
  });

  it("'tamberlyx://ai-search?q=hello' on a web tab turns it into an assistant tab without a history entry", async () => {
    const { store, active, bridge } = await on('tamberlyx://ai-search?q=hello', { from: 'https://example.org' });
    expect(active).toMatchObject({ kind: 'aisearch', title: 'Orlaya', address: 'tamberlyx://ai-search' });
    expect(active.ai?.query).toBe('hello');
    expect(active.ai?.output).toMatch(/^No AI search was executed\./);
    expect(store.getState().browsingHistory.map((e) => e.address)).toEqual(['https://example.org']);
    expect(bridge.fake.calls.filter((c) => c.name === 'normalize_navigation')).toHaveLength(1);
  });

  it("'example.com' opens https://example.com as a web tab titled by its host", async () => {
    const { active } = await on('example.com');
    expect(active).toMatchObject({ kind: 'web', title: 'example.com', address: 'https://example.com', url: 'https://example.com' });
    expect(active.tamberlyxUri).toBeUndefined();
  });

  it.each([['tbx:settings'], ['tbx://settings']])('%s opens the settings page', async (text) => {
    const { active, store } = await on(text);
    expect(active).toMatchObject({ kind: 'settings', title: 'Settings', address: 'tamberlyx://settings' });
    expect(store.getState().addressInput).toBe('tamberlyx://settings');
  });

  it('maestrel as a guest shows the native refusal and changes nothing', async () => {
    const { active, store } = await on('tamberlyx://maestrel');
    expect(store.getState().statusMessage).toBe(REFUSAL);
    expect(active).toMatchObject({ kind: 'aisearch', history: ['tamberlyx://ai-search'] });
    expect(store.getState().browsingHistory).toEqual([]);
  });

  it('kestrum with only sso:ecosystem passes natively and is stopped by the gate', async () => {
    const { active, store } = await on('tamberlyx://kestrum', { caps: ['sso:ecosystem'] });
    expect(store.getState().statusMessage).toBe('Sign in with a free Tamberlyx User Kestrum account (kestrum.tamberlyx.example/register).');
    expect(active.kind).toBe('aisearch');
  });

  it('a failing normalisation fails the navigation without changing the tab', async () => {
    shell();
    const store = await started();
    const before = store.getState().tabs;
    await expect(store.getState().navigateActive('tbx://')).rejects.toThrow('missing host');
    expect(store.getState().tabs).toEqual(before);
  });

  it('the same address twice adds one tab history entry; back and forward walk it', async () => {
    const { store } = await on('tbx://settings', { from: 'tbx://settings' });
    const tab = () => store.getState().tabs.find((t) => t.active)!;
    expect(tab().history).toEqual(['tamberlyx://ai-search', 'tamberlyx://settings']);
    await store.getState().goBack();
    expect(tab()).toMatchObject({ kind: 'aisearch', historyIndex: 0 });
    await store.getState().goForward();
    expect(tab()).toMatchObject({ kind: 'settings', historyIndex: 1, history: ['tamberlyx://ai-search', 'tamberlyx://settings'] });
  });

  it.each([
    ['signed in with ecosystemLive', true, true, 'https://maestrel.tamberlyx.example/?launch=1'],
    ['ecosystemLive off', true, false, undefined],
    ['signed out', false, true, undefined],
  ])('an ecosystem destination %s', async (_name, loggedIn, ecosystemLive, url) => {
    shell({ stores: { settings: { ecosystemLive } } });
    vi.stubGlobal('fetch', vi.fn(async () => Response.json({ url: 'https://maestrel.tamberlyx.example/?launch=1' })));
    const store = await started({ accessToken: async () => 'tok', config: { ...config, values: { ...config.values, OIDC_ISSUER: 'https://agent.tamberlyx.example/api/browser-sso' } } });
    store.setState({ identity: { sub: 'u', email: 'u@x', roles: [], capabilities: ['maestrel:access'], loggedIn } });
    await store.getState().navigateActive('tbx://maestrel');
    vi.unstubAllGlobals();
    const tab = store.getState().tabs.find((t) => t.active)!;
    expect(tab).toMatchObject({ kind: 'ecosystem', ecosystemKey: 'maestrel', title: 'Maestrel' });
    expect(tab.url).toBe(url);
  });

  it('a code address opens the terminal drawer', async () => {
    NATIVE_ROUTES['code'] = { kind: 'code' };
    const { panels, store } = await on('tbx://code', { caps: ['cli:terminal'] });
    delete NATIVE_ROUTES['code'];
    expect(panels.getState().devToolsOpen).toBe(true);
    expect(store.getState().tabs.find((t) => t.active)?.title).toBe('DevTools');
  });
});
