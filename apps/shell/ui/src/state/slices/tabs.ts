import { type DeploymentConfig, deployment } from '../../config/deployment';
import { saveTabs } from '../../shell/commands';
import { type Tab, freshAiState, freshAssistantTab, freshNewTab, newTabId, normaliseHistory } from '../tab';
import { isStoredTab, sanitiseTab, storedTab } from '../tab-sanitiser';
import type { SliceContext } from './slice-context';

export const CLOSED_TABS_LIMIT = 25;

export interface TabsSlice {
  tabs: Tab[];
  activeTabId: string;
  closedTabs: Tab[];
  addTab(partial?: Partial<Tab>): Promise<void>;
  /** A new tab the user asked for: the address field takes the keyboard so typing goes there. */
  openNewTab(): Promise<void>;
  closeTab(id: string): Promise<void>;
  duplicateTab(): Promise<void>;
  reopenClosedTab(): Promise<void>;
  selectTab(id: string): void;
  persist(): Promise<void>;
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

export function activeTab(get: SliceContext['get']): Tab | undefined {
  return get().tabs.find((t) => t.id === get().activeTabId);
}

export function replaceActiveTab(set: SliceContext['set'], update: (tab: Tab) => Tab): void {
  set((s) => ({ tabs: s.tabs.map((t) => (t.id === s.activeTabId ? update(t) : t)) }));
}

export function createTabsSlice({ set, get, config }: SliceContext, initial: Tab[]): TabsSlice {
  const first = initial[initial.length - 1]!;
  const persist = () => saveTabs(get().tabs.map((t) => storedTab(t, config)));
  const activate = async (tab: Tab) => {
    set((s) => ({ tabs: appendActivated(s.tabs, tab), activeTabId: tab.id, addressInput: tab.address }));
    await persist();
  };

  return {
    tabs: initial,
    activeTabId: first.id,
    closedTabs: [],

    async addTab(partial = {}) {
      const tab = normaliseHistory({ ...freshNewTab(), ...partial, id: partial.id ?? newTabId(), active: true });
      await activate(tab);
    },

    async openNewTab() {
      // The tab is in the store once addTab returns its promise; the focus must not wait for the write.
      const added = get().addTab();
      get().focusAddress();
      await added;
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
      const tab = activeTab(get);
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

    persist,
  };
}
