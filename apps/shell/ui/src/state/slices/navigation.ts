import { isEcosystemKey } from '../../config/deployment';
import { accessGate } from '../../omnibox/access-gate';
import { applyDescriptor, describeAddress, webDescriptor } from '../../omnibox/descriptor';
import { destinationFor, embeddedAssistantQuery, isAssistantQuery } from '../../omnibox/destination';
import { typedWithoutScheme } from '../../content/load-errors';
import { ecosystemLaunchUrl } from '../../services/ecosystem-launch';
import { evalTabWebview, normalizeNavigation, resolveTamberlyxRoute } from '../../shell/commands';
import { AI_SEARCH_ADDRESS, type Tab, freshAiState } from '../tab';
import { addHistoryEntry } from './bookmarks-history';
import type { SliceContext } from './slice-context';
import { activeTab, replaceActiveTab } from './tabs';

export interface NavigationSlice {
  addressInput: string;
  /** Counts requests for the address field to take the keyboard and select its text; the field acts on each change. */
  addressFocusRequests: number;
  setAddressInput(text: string): void;
  focusAddress(): void;
  navigateActive(text?: string, pushHistory?: boolean): Promise<void>;
  openTamberlyx(address: string): Promise<void>;
  goBack(): Promise<void>;
  goForward(): Promise<void>;
  reload(): Promise<void>;
  copyActiveUrl(): Promise<void>;
}

export function createNavigationSlice(ctx: SliceContext, first: Tab): NavigationSlice {
  const { set, get, config, deps, accessToken } = ctx;

  async function moveInHistory(tab: Tab, index: number) {
    const address = tab.history[index]!;
    set({ addressInput: address });
    await navigate(address, false, index);
  }

  /** Moves along the history in the same step as the tab changes, so the tab is never half way. */
  const atIndex = (historyIndex: number | undefined) => (tab: Tab) => (historyIndex === undefined ? tab : { ...tab, historyIndex });

  async function navigate(text: string | undefined, pushHistory: boolean, historyIndex?: number): Promise<void> {
    const s = get();
    const typed = (text ?? s.addressInput).trim();
    const destination = destinationFor(typed, s.settings.searchEngine);
    const embedded = embeddedAssistantQuery(destination);
    const candidate = embedded ?? destination;
    const tab = activeTab(get);
    if (tab === undefined) return;

    if ((tab.kind === 'aisearch' || destination.startsWith(AI_SEARCH_ADDRESS)) && ((embedded ?? '') !== '' || isAssistantQuery(candidate))) {
      const query = embedded ?? candidate;
      set({ addressInput: AI_SEARCH_ADDRESS });
      const previous = activeTab(get)!;
      replaceActiveTab(set, (t) => {
        let next = t;
        if (t.kind !== 'aisearch') next = applyDescriptor(t, describeAddress(AI_SEARCH_ADDRESS, 'aiSearch', undefined, config), pushHistory);
        return atIndex(historyIndex)({ ...next, ai: { ...(next.ai ?? freshAiState()), query } });
      });
      get().noteNavigation(previous, null);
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
    const typedHttps = normalized.type === 'web' ? typedWithoutScheme(typed, destination, normalized.url) : null;
    const previous = activeTab(get);
    replaceActiveTab(set, (t) => atIndex(historyIndex)(applyDescriptor(t, applied, pushHistory)));
    if (previous !== undefined) get().noteNavigation(previous, typedHttps);
    set({ addressInput: applied.address });
    get().showStatus(null);
    if (normalized.type === 'tamberlyx' && (normalized.uri.includes('code') || normalized.uri.includes('lorvik'))) {
      deps.panels?.getState().setDevToolsOpen(true);
    }
    if (pushHistory) {
      const now = activeTab(get)!;
      await addHistoryEntry(ctx, now.title, now.address);
    }
    await get().persist();
  }

  return {
    addressInput: first.address,
    addressFocusRequests: 0,

    setAddressInput(text) {
      set({ addressInput: text });
    },

    focusAddress() {
      set((s) => ({ addressFocusRequests: s.addressFocusRequests + 1 }));
    },

    navigateActive: (text, pushHistory = true) => navigate(text, pushHistory),

    async openTamberlyx(address) {
      set({ addressInput: address });
      await get().navigateActive(address);
    },

    async goBack() {
      const tab = activeTab(get);
      if (tab === undefined || tab.historyIndex <= 0) return;
      await moveInHistory(tab, tab.historyIndex - 1);
    },

    async goForward() {
      const tab = activeTab(get);
      if (tab === undefined || tab.historyIndex >= tab.history.length - 1) return;
      await moveInHistory(tab, tab.historyIndex + 1);
    },

    async reload() {
      const tab = activeTab(get);
      if (tab !== undefined && get().loadErrors[tab.id] !== undefined) {
        // Over an error page, reloading is trying the failed address again.
        await get().retryLoad(tab.id);
      } else if (tab !== undefined && (tab.kind === 'web' || tab.kind === 'ecosystem')) {
        await evalTabWebview(tab.id, 'window.location.reload()');
      } else {
        await get().navigateActive(get().addressInput, false);
      }
      get().showStatus('Reloaded', 1500);
    },

    async copyActiveUrl() {
      const tab = activeTab(get);
      const text = tab?.url || tab?.address || get().addressInput;
      try {
        await (deps.clipboard ?? navigator.clipboard).writeText(text);
        get().showStatus('URL copied', 1500);
      } catch {
        get().showStatus('Could not copy URL');
      }
    },
  };
}
