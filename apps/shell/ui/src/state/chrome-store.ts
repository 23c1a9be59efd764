import { createStore } from 'zustand/vanilla';
import { type DeploymentConfig, deployment, isEcosystemKey } from '../config/deployment';
import { chromeCloudSession, confirmWithDialog } from '../assistant/cloud-session';
import type { Pause, StreamHandlers } from '../assistant/local-fallback';
import { subscribeToStreamEvents } from '../assistant/native-stream';
import { type SearchFlowDeps, runSearchFlow } from '../assistant/search-flow';
import { isShell } from '../shell/bridge';
import { accessGate } from '../omnibox/access-gate';
import { applyDescriptor, describeAddress, webDescriptor } from '../omnibox/descriptor';
import { destinationFor, embeddedAssistantQuery, isAssistantQuery } from '../omnibox/destination';
import { type AuthSession, type OidcCallback, createAuthSession } from '../auth/auth-session';
import { guestIdentity } from '../auth/identity';
import { signInConfig } from '../auth/pkce';
import { createSignInActions } from '../auth/sign-in-actions';
import type { TokenSet } from '../auth/token-set';
import { hasStoredToken } from '../auth/token-storage';
import { ecosystemLaunchUrl } from '../services/ecosystem-launch';
import {
  type BuildInfo,
  FALLBACK_BUILD_INFO,
  type IdentityStub,
  evalTabWebview,
  getBuildInfo,
  loadStore,
  loadTabs,
  normalizeNavigation,
  resolveTamberlyxRoute,
  saveStore,
  saveTabs,
  setBlockTrackers,
} from '../shell/commands';
import { HISTORY_LIMIT, readList } from './named-stores';
import type { PanelStore } from './panel-store';
import { isStoredTab, sanitiseTab, storedTab } from './tab-sanitiser';
import {
  AI_SEARCH_ADDRESS,
  type Tab,
  type TabAiState,
  freshAiState,
  freshAssistantTab,
  freshNewTab,
  newHistoryId,
  newTabId,
  normaliseHistory,
} from './tab';

export interface BrowserSettings {
  theme: string;
  searchEngine: string;
  ecosystemLive: boolean;
  aiLiteMode: boolean;
  socialBridgeEnabled: boolean;
  blockTrackers: boolean;
  homepage: 'ai-search' | 'classic' | 'blank';
}

export const DEFAULT_SETTINGS: BrowserSettings = {
  theme: 'dark',
  searchEngine: 'google',
  ecosystemLive: true,
  aiLiteMode: true,
  socialBridgeEnabled: false,
  blockTrackers: true,
  homepage: 'ai-search',
};

export interface Bookmark {
  id: string;
  title: string;
  address: string;
  createdAt: number;
}

export interface HistoryEntry {
  id: string;
  title: string;
  address: string;
  visitedAt: number;
}

export const CLOSED_TABS_LIMIT = 25;

export interface ChromeState {
  tabs: Tab[];
  activeTabId: string;
  addressInput: string;
  identity: IdentityStub | null;
  buildInfo: BuildInfo | null;
  settings: BrowserSettings;
  bookmarks: Bookmark[];
  browsingHistory: HistoryEntry[];
  closedTabs: Tab[];
  statusMessage: string | null;
  hydrated: boolean;
  /** Goes up whenever a cloud request may have charged the wallet, so read-outs read it again. */
  walletRevision: number;

  init(): Promise<void>;
  addTab(partial?: Partial<Tab>): Promise<void>;
  closeTab(id: string): Promise<void>;
  duplicateTab(): Promise<void>;
  reopenClosedTab(): Promise<void>;
  selectTab(id: string): void;
  setAddressInput(text: string): void;
  navigateActive(text?: string, pushHistory?: boolean): Promise<void>;
  openTamberlyx(address: string): Promise<void>;
  goBack(): Promise<void>;
  goForward(): Promise<void>;
  reload(): Promise<void>;
  copyActiveUrl(): Promise<void>;
  addBookmark(): Promise<void>;
  openBookmark(address: string): Promise<void>;
  removeBookmark(id: string): Promise<void>;
  removeHistoryItem(id: string): Promise<void>;
  clearHistory(): Promise<void>;
  clearBrowsingData(): Promise<void>;
  updateSettings(partial: Partial<BrowserSettings>): Promise<void>;
  persist(): Promise<void>;
  setQuery(query: string): void;
  clearTabAi(): void;
  executeAiSearch(query: string, tabId?: string): Promise<void>;
  walletCharged(): void;
  loginWithOidc(): Promise<void>;
  handleOidcCallback(callback: OidcCallback): Promise<void>;
  logout(): Promise<void>;
  /** Forgets the sign-in in progress and closes the sign-in window. */
  cancelLogin(): Promise<void>;
  /** The signed-in tokens, renewed when due, or null. */
  currentTokens(): Promise<TokenSet | null>;
  showStatus(message: string | null, durationMs?: number): void;
  /** The current access token, null when signed out. */
  accessToken(): Promise<string | null>;
}

export interface ChromeDependencies {
  panels?: PanelStore;
  config?: DeploymentConfig;
  clipboard?: { writeText(text: string): Promise<void> };
  /** The current access token once signed in; by default the sign-in session's. */
  accessToken?: () => Promise<string | null>;
  auth?: AuthSession;
  /** Replacements for parts of the search flow (the stream request, query ids, native events). */
  searchFlow?: Partial<Pick<SearchFlowDeps, 'stream' | 'newQueryId' | 'subscribe'>>;
  /** The pause between replayed characters. */
  pause?: Pause;
}

function warnFallback(label: string, reason: unknown): void {
  console.warn(`Orlaya Browser startup fallback: ${label}`, reason);
}

async function withFallback<T>(label: string, load: () => Promise<T>, fallback: T): Promise<T> {
  try {
    return await load();
  } catch (reason) {
    warnFallback(label, reason);
    return fallback;
  }
}

function objectOrNull(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

export function settingsFromStored(stored: unknown): BrowserSettings {
  const record = objectOrNull(stored);
  if (record === null) return { ...DEFAULT_SETTINGS };
  const settings = { ...DEFAULT_SETTINGS, ...(record as Partial<BrowserSettings>) };
  if (!('searchEngine' in record) && 'defaultSearch' in record) settings.searchEngine = 'google';
  return settings;
}

export function tabsFromStored(stored: unknown, config: DeploymentConfig = deployment): Tab[] {
  const list = Array.isArray(stored) ? stored.filter(isStoredTab) : [];
  if (list.length === 0) return [freshAssistantTab()];
  const tabs = list.map((raw) => {
    let tab = sanitiseTab({ ...raw, title: raw.title ?? '' }, config);
    tab = normaliseHistory({ ...tab, active: false, id: typeof tab.id === 'string' && tab.id !== '' ? tab.id : newTabId() });
    if (tab.kind === 'aisearch' && tab.ai === undefined) tab = { ...tab, ai: freshAiState() };
    return tab;
  });
  const last = tabs.length - 1;
  return tabs.map((tab, index) => (index === last ? { ...tab, active: true } : tab));
}

/** Pure closing rule: the closed tab goes first into closedTabs; the last remaining tab becomes active. */
export function closeTabIn(tabs: Tab[], closed: Tab[], id: string, activeTabId: string) {
  const victim = tabs.find((t) => t.id === id);
  // A stale id (a double click on "×") must not throw away the last remaining tab.
  if (victim === undefined) return { tabs, activeTabId, closedTabs: closed };
  const closedTabs = [victim, ...closed].slice(0, CLOSED_TABS_LIMIT);
  if (tabs.length <= 1) {
    const fresh = freshAssistantTab();
    return { tabs: [fresh], activeTabId: fresh.id, closedTabs };
  }
  const remaining = tabs.filter((t) => t.id !== id);
  const nextActive = id === activeTabId ? remaining[remaining.length - 1]!.id : activeTabId;
  return { tabs: remaining.map((t) => ({ ...t, active: t.id === nextActive })), activeTabId: nextActive, closedTabs };
}

function appendActivated(tabs: Tab[], tab: Tab): Tab[] {
  return [...tabs.map((t) => ({ ...t, active: false })), { ...tab, active: true }];
}

export function createChromeStore(deps: ChromeDependencies = {}) {
  const config = deps.config ?? deployment;
  const auth = deps.auth ?? createAuthSession({ config: signInConfig(config) });
  const accessToken = deps.accessToken ?? (async () => (await auth.currentTokens())?.accessToken ?? null);
  const first = freshAssistantTab();
  let statusTimer: ReturnType<typeof setTimeout> | undefined;

  const store = createStore<ChromeState>()((set, get) => {
    const activeTab = (): Tab | undefined => get().tabs.find((t) => t.id === get().activeTabId);
    const replaceActive = (update: (tab: Tab) => Tab) =>
      set((s) => ({ tabs: s.tabs.map((t) => (t.id === s.activeTabId ? update(t) : t)) }));
    const persist = () => saveTabs(get().tabs.map((t) => storedTab(t, config)));
    const showStatus = (message: string | null, durationMs?: number) => {
      // A newer message replaces the older one, and so does its timer.
      clearTimeout(statusTimer);
      statusTimer = undefined;
      set({ statusMessage: message });
      if (durationMs !== undefined) statusTimer = setTimeout(() => set({ statusMessage: null }), durationMs);
    };
    const addHistoryEntry = async (title: string, address: string) => {
      const now = Date.now();
      const entry: HistoryEntry = { id: newHistoryId(now), title: title === '' ? address : title, address, visitedAt: now };
      const stored = await readList<HistoryEntry>('browsing-history');
      const list = [entry, ...stored.filter((e) => e.address !== address)].slice(0, HISTORY_LIMIT);
      await saveStore('browsing-history', list);
      set({ browsingHistory: list });
    };
    const activate = async (tab: Tab) => {
      set((s) => ({ tabs: appendActivated(s.tabs, tab), activeTabId: tab.id, addressInput: tab.address }));
      await persist();
    };
    const signIn = createSignInActions(auth, {
      setIdentity: (identity) => set({ identity }),
      showStatus,
      closeDialog: () => deps.panels?.getState().setLoginOpen(false),
    });

    return {
      tabs: [first],
      activeTabId: first.id,
      addressInput: first.address,
      identity: null,
      buildInfo: null,
      settings: { ...DEFAULT_SETTINGS },
      bookmarks: [],
      browsingHistory: [],
      closedTabs: [],
      statusMessage: null,
      hydrated: false,
      walletRevision: 0,

      async init() {
        const [buildInfo, settings, bookmarks, session, storedTabs, hasToken, history] = await Promise.all([
          withFallback('build info', getBuildInfo, FALLBACK_BUILD_INFO),
          withFallback('settings', async () => settingsFromStored(await loadStore('settings')), { ...DEFAULT_SETTINGS }),
          withFallback('bookmarks', async () => listOf<Bookmark>(await loadStore('bookmarks')), []),
          withFallback('session', () => loadStore('session'), null),
          withFallback('tabs', loadTabs, []),
          withFallback('auth token state', hasStoredToken, false),
          withFallback('browsing history', async () => listOf<HistoryEntry>(await loadStore('browsing-history')), []),
        ]);
        const identity: IdentityStub = hasToken ? await signIn.restoreIdentity() : guestIdentity();
        if (!hasToken && objectOrNull(session)?.['loggedIn'] === true) {
          await saveStore('session', null).catch((reason: unknown) => warnFallback('session', reason));
        }
        const tabs = tabsFromStored(storedTabs, config);
        const active = tabs[tabs.length - 1]!;
        set({
          tabs,
          activeTabId: active.id,
          addressInput: active.address,
          buildInfo,
          settings,
          bookmarks,
          browsingHistory: history,
          identity,
          hydrated: true,
        });
        await setBlockTrackers(settings.blockTrackers).catch((reason: unknown) => console.warn('[settings] set_block_trackers failed:', reason));
      },

      async addTab(partial = {}) {
        const tab = normaliseHistory({ ...freshNewTab(), ...partial, id: partial.id ?? newTabId(), active: true });
        await activate(tab);
      },

      async closeTab(id) {
        const s = get();
        if (!s.tabs.some((t) => t.id === id)) return;
        const next = closeTabIn(s.tabs, s.closedTabs, id, s.activeTabId);
        const active = next.tabs.find((t) => t.id === next.activeTabId)!;
        set({ ...next, addressInput: active.address });
        await persist();
      },

      async duplicateTab() {
        const tab = activeTab();
        if (tab === undefined) return;
        const copy: Tab = { ...tab, id: newTabId(), history: [...tab.history] };
        if (tab.ai !== undefined) copy.ai = { ...tab.ai, suggestions: [...tab.ai.suggestions] };
        await activate(copy);
      },

      async reopenClosedTab() {
        const [tab, ...rest] = get().closedTabs;
        if (tab === undefined) return;
        set({ closedTabs: rest });
        await activate({ ...tab, id: newTabId() });
      },

      selectTab(id) {
        const tab = get().tabs.find((t) => t.id === id);
        if (tab === undefined) return;
        set((s) => ({ tabs: s.tabs.map((t) => ({ ...t, active: t.id === id })), activeTabId: id, addressInput: tab.address }));
      },

      setAddressInput(text) {
        set({ addressInput: text });
      },

      async navigateActive(text, pushHistory = true) {
        const s = get();
        const typed = (text ?? s.addressInput).trim();
        const destination = destinationFor(typed, s.settings.searchEngine);
        const embedded = embeddedAssistantQuery(destination);
        const candidate = embedded ?? destination;
        const tab = activeTab();
        if (tab === undefined) return;

        if ((tab.kind === 'aisearch' || destination.startsWith(AI_SEARCH_ADDRESS)) && ((embedded ?? '') !== '' || isAssistantQuery(candidate))) {
          const query = embedded ?? candidate;
          set({ addressInput: AI_SEARCH_ADDRESS });
          replaceActive((t) => {
            let next = t;
            if (t.kind !== 'aisearch') next = applyDescriptor(t, describeAddress(AI_SEARCH_ADDRESS, 'aiSearch', undefined, config), pushHistory);
            return { ...next, ai: { ...(next.ai ?? freshAiState()), query } };
          });
          await get().executeAiSearch(query, tab.id);
          return;
        }

        const normalized = await normalizeNavigation(candidate);
        let descriptor;
        if (normalized.type === 'tamberlyx') {
          const capabilities = s.identity?.capabilities ?? [];
          const channel = s.buildInfo?.channel ?? 'public';
          const route = await resolveTamberlyxRoute(normalized.uri, capabilities, channel);
          const gate = accessGate(route.action.kind, capabilities, channel, config);
          if (route.denied || !route.ok || !gate.allowed) {
            get().showStatus(route.reason || gate.reason || 'Route denied — sign in required');
            return;
          }
          const section = route.action.kind === 'maestrel' || route.action.kind === 'social' ? route.action.section : undefined;
          descriptor = describeAddress(normalized.uri, route.action.kind, section, config);
          const key = descriptor.ecosystemKey;
          if (descriptor.kind === 'ecosystem' && key !== undefined && isEcosystemKey(key) && get().settings.ecosystemLive && get().identity?.loggedIn === true) {
            descriptor = { ...descriptor, url: await ecosystemLaunchUrl(key, await accessToken(), config) };
          }
        } else {
          descriptor = webDescriptor(normalized.url);
        }
        const applied = descriptor;
        replaceActive((t) => applyDescriptor(t, applied, pushHistory));
        set({ addressInput: applied.address });
        get().showStatus(null);
        if (normalized.type === 'tamberlyx' && (normalized.uri.includes('code') || normalized.uri.includes('lorvik'))) {
          deps.panels?.getState().setDevToolsOpen(true);
        }
        if (pushHistory) {
          const now = activeTab()!;
          await addHistoryEntry(now.title, now.address);
        }
        await persist();
      },

      async openTamberlyx(address) {
        set({ addressInput: address });
        await get().navigateActive(address);
      },

      async goBack() {
        const tab = activeTab();
        if (tab === undefined || tab.historyIndex <= 0) return;
        await moveInHistory(tab, tab.historyIndex - 1);
      },

      async goForward() {
        const tab = activeTab();
        if (tab === undefined || tab.historyIndex >= tab.history.length - 1) return;
        await moveInHistory(tab, tab.historyIndex + 1);
      },

      async reload() {
        const tab = activeTab();
        if (tab !== undefined && (tab.kind === 'web' || tab.kind === 'ecosystem')) {
          await evalTabWebview(tab.id, 'window.location.reload()');
        } else {
          await get().navigateActive(get().addressInput, false);
        }
        get().showStatus('Reloaded', 1500);
      },

      async copyActiveUrl() {
        const tab = activeTab();
        const text = tab?.url || tab?.address || get().addressInput;
        try {
          await (deps.clipboard ?? navigator.clipboard).writeText(text);
          get().showStatus('URL copied', 1500);
        } catch {
          get().showStatus('Could not copy URL');
        }
      },

      async addBookmark() {
        const address = get().addressInput;
        if (get().bookmarks.some((b) => b.address === address)) {
          get().showStatus('Already bookmarked');
          return;
        }
        const now = Date.now();
        const title = activeTab()?.title || address;
        const bookmarks = [{ id: `bm-${now}`, title, address, createdAt: now }, ...get().bookmarks];
        await saveStore('bookmarks', bookmarks);
        set({ bookmarks });
        get().showStatus('Bookmark saved', 2000);
      },

      async openBookmark(address) {
        set({ addressInput: address });
        await get().navigateActive(address);
      },

      async removeBookmark(id) {
        const bookmarks = get().bookmarks.filter((b) => b.id !== id);
        await saveStore('bookmarks', bookmarks);
        set({ bookmarks });
      },

      async removeHistoryItem(id) {
        const list = get().browsingHistory.filter((e) => e.id !== id);
        await saveStore('browsing-history', list);
        set({ browsingHistory: list });
      },

      async clearHistory() {
        await saveStore('browsing-history', []);
        set({ browsingHistory: [] });
        get().showStatus('History cleared', 2000);
      },

      async clearBrowsingData() {
        await saveStore('browsing-history', []);
        set({ browsingHistory: [], closedTabs: [] });
        get().showStatus('Browsing data cleared', 2000);
      },

      async updateSettings(partial) {
        const settings = { ...get().settings, ...partial };
        await saveStore('settings', settings);
        set({ settings });
        if (typeof partial.blockTrackers === 'boolean') await setBlockTrackers(partial.blockTrackers);
        get().showStatus('Settings saved', 2000);
      },

      persist,

      setQuery(query) {
        replaceActive((t) => ({ ...t, ai: { ...(t.ai ?? freshAiState()), query } }));
      },

      clearTabAi() {
        replaceActive((t) => ({ ...t, ai: freshAiState() }));
      },

      async executeAiSearch(query, tabId) {
        const q = query.trim();
        if (q === '') return;
        const id = tabId ?? get().activeTabId;
        const updateAi = (update: (ai: TabAiState) => Partial<TabAiState>) =>
          set((s) => ({ tabs: s.tabs.map((t) => (t.id === id ? { ...t, ai: { ...(t.ai ?? freshAiState()), ...update(t.ai ?? freshAiState()) } } : t)) }));
        updateAi(() => ({ query: q, output: '', streaming: true, suggestions: [], actionRoute: null }));
        const handlers: StreamHandlers = {
          meta: (meta) =>
            updateAi(() => ({
              intent: (meta.detectedIntent.category || 'unknown') as TabAiState['intent'],
              suggestions: meta.ecosystemSuggestions,
              actionRoute: meta.detectedIntent.actionRoute ?? null,
            })),
          chunk: (text) => updateAi((ai) => ({ output: ai.output + text })),
          done: () => updateAi(() => ({ streaming: false })),
        };
        try {
          const session = chromeCloudSession(store, deps.panels, config);
          await runSearchFlow(q, handlers, {
            identity: get().identity,
            accessToken: () => session.accessToken(),
            confirm: confirmWithDialog(session),
            openLocalAi: () => deps.panels?.getState().setAiPanelOpen(true),
            charged: session.charged,
            config,
            ...(isShell() ? { subscribe: subscribeToStreamEvents } : {}),
            ...(deps.pause === undefined ? {} : { pause: deps.pause }),
            ...deps.searchFlow,
          });
        } catch (reason) {
          console.error('AI Omni-Query failed', reason);
          updateAi(() => ({ streaming: false }));
          get().showStatus('AI search failed — try again', 3000);
        }
      },

      walletCharged() {
        set((s) => ({ walletRevision: s.walletRevision + 1 }));
      },

      loginWithOidc: signIn.loginWithOidc,
      handleOidcCallback: signIn.handleOidcCallback,
      logout: signIn.logout,
      cancelLogin: () => auth.cancelLogin(),
      currentTokens: () => auth.currentTokens(),

      showStatus,
      accessToken,
    };

    async function moveInHistory(tab: Tab, index: number) {
      const address = tab.history[index]!;
      replaceActive((t) => ({ ...t, historyIndex: index }));
      set({ addressInput: address });
      await get().navigateActive(address, false);
    }
  });
  return store;
}

function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

export type ChromeStore = ReturnType<typeof createChromeStore>;
