import { type LoadError, type LoadFailure, LOAD_MESSAGE_LIMIT, httpAlternative } from '../../content/load-errors';
import { applyDescriptor, webDescriptor } from '../../omnibox/descriptor';
import { navigateTabWebview } from '../../shell/tab-webviews';
import { cutTitle, tabIcon } from '../page-metadata';
import type { Tab } from '../tab';
import type { SliceContext } from './slice-context';

/** What the page in a tab's view last said about itself: '' and null until it says something. */
export interface ReportedPage {
  title: string;
  icon: string | null;
}

export interface PageReportsSlice {
  /** The chrome's error page over each tab whose load failed, by tab id. */
  loadErrors: Readonly<Record<string, LoadError>>;
  /**
   * A tab's view could not load an address. When it was the address the chrome
   * had just sent the tab to, the tab goes back to what it was before: a failed
   * attempt never becomes the tab's address.
   */
  tabLoadFailed(failure: LoadFailure): void;
  /** "Try again": loads the failed address once more; the error page stays until it arrives. */
  retryLoad(tabId: string): Promise<void>;
  /**
   * The chrome has just sent the tab somewhere (`previous` is the tab before);
   * `typedHttps` is the https address the user typed without a scheme, if so.
   */
  noteNavigation(previous: Tab, typedHttps: string | null): void;
  /** The view finished loading the address it was sent. */
  tabReachedAddress(tabId: string, url: string): void;
  /** The page in the view went somewhere by itself and the tab followed it. */
  tabMovedOn(tabId: string): void;
  /** A page's document title changed ('' when a new page starts without one yet). */
  tabTitleReported(tabId: string, title: string): void;
  /** A page's icon changed (null: the page has none, or a new page has not shown one yet). */
  tabIconReported(tabId: string, icon: string | null): void;
  /** The tab's icon could not be drawn: it is dropped, not kept or saved. */
  tabIconBroken(tabId: string, icon: string): void;
  reportedPage(tabId: string): ReportedPage;
}

/** Pages may change their title many times a second; the tab list is written once they pause. */
export const PAGE_REPORT_SAVE_DELAY_MS = 500;

const NOTHING_REPORTED: ReportedPage = { title: '', icon: null };

/** Built-in pages and ecosystem sites keep the names the chrome gave them; web tabs take their page's title. */
function takesPageTitle(tab: Tab): boolean {
  return tab.kind === 'web';
}

function takesPageIcon(tab: Tab): boolean {
  return tab.kind === 'web' || tab.kind === 'ecosystem';
}

function hasView(tab: Tab): boolean {
  return tab.kind === 'web' || tab.kind === 'ecosystem';
}

/** The address the tab's view shows, when the tab names it itself. */
function viewAddress(tab: Tab): string | undefined {
  return hasView(tab) ? tab.url : undefined;
}

/** An ecosystem site without a web address of its own: its view's address is resolved elsewhere. */
function addressResolvedElsewhere(tab: Tab): boolean {
  return tab.kind === 'ecosystem' && tab.url?.startsWith('http') !== true;
}

function without<T>(record: Readonly<Record<string, T>>, key: string): Record<string, T> {
  const { [key]: _dropped, ...rest } = record;
  return rest;
}

export function createPageReportsSlice({ set, get }: SliceContext): PageReportsSlice {
  const reported = new Map<string, ReportedPage>();
  // Each tab as it was before the chrome last sent it somewhere, until its view gets there or fails.
  const before = new Map<string, Tab>();
  const typedHttps = new Map<string, string>();
  let saveTimer: ReturnType<typeof setTimeout> | undefined;

  const saveSoon = () => {
    clearTimeout(saveTimer);
    saveTimer = setTimeout(() => {
      get()
        .persist()
        .catch((reason: unknown) => console.warn('[tabs] saving page titles and icons failed:', reason));
    }, PAGE_REPORT_SAVE_DELAY_MS);
  };

  const remember = (tabId: string, change: Partial<ReportedPage>) => {
    const open = new Set(get().tabs.map((t) => t.id));
    if (!open.has(tabId)) return;
    // Closed tabs' pages are forgotten, icons and all.
    for (const id of reported.keys()) if (!open.has(id)) reported.delete(id);
    reported.set(tabId, { ...(reported.get(tabId) ?? NOTHING_REPORTED), ...change });
  };

  /** Applies `change` to the tab when it is still open and `applies` to it; saves when something changed. */
  const updateTab = (tabId: string, applies: (tab: Tab) => boolean, change: (tab: Tab) => Tab) => {
    const tab = get().tabs.find((t) => t.id === tabId);
    if (tab === undefined || !applies(tab)) return;
    const next = change(tab);
    if (next.title === tab.title && next.icon === tab.icon) return;
    set((s) => ({ tabs: s.tabs.map((t) => (t.id === tabId ? next : t)) }));
    saveSoon();
  };

  return {
    tabTitleReported(tabId, title) {
      const cut = cutTitle(title);
      remember(tabId, { title: cut });
      // A page between documents has no title yet; the tab keeps the one it shows until the next arrives.
      if (cut.trim() === '') return;
      updateTab(tabId, takesPageTitle, (tab) => ({ ...tab, title: cut }));
    },

    tabIconReported(tabId, icon) {
      const valid = tabIcon(icon);
      remember(tabId, { icon: valid });
      if (valid === null) return;
      updateTab(tabId, takesPageIcon, (tab) => ({ ...tab, icon: valid }));
    },

    tabIconBroken(tabId, icon) {
      if (reported.get(tabId)?.icon === icon) remember(tabId, { icon: null });
      updateTab(
        tabId,
        (tab) => tab.icon === icon,
        (tab) => {
          const { icon: _broken, ...rest } = tab;
          return rest;
        },
      );
    },

    reportedPage(tabId) {
      return reported.get(tabId) ?? NOTHING_REPORTED;
    },

    loadErrors: {},

    tabLoadFailed(failure) {
      const tab = get().tabs.find((t) => t.id === failure.tabId);
      // A tab that has been closed, or has turned into a built-in page, has nothing to show it over.
      if (tab === undefined || (!hasView(tab) && get().loadErrors[tab.id] === undefined)) return;
      const earlier = before.get(tab.id);
      const revert = earlier !== undefined && viewAddress(tab) === failure.url;
      if (revert) before.delete(tab.id);
      const error: LoadError = {
        url: failure.url,
        reason: failure.reason,
        message: cutTitle(failure.message, LOAD_MESSAGE_LIMIT),
        httpAlternative: httpAlternative(failure, typedHttps.get(tab.id) ?? null),
        retrying: false,
      };
      const open = new Set(get().tabs.map((t) => t.id));
      set((s) => {
        const errors = Object.fromEntries(Object.entries(s.loadErrors).filter(([id]) => open.has(id)));
        return {
          tabs: revert ? s.tabs.map((t) => (t.id === tab.id ? { ...earlier, active: t.active } : t)) : s.tabs,
          loadErrors: { ...errors, [tab.id]: error },
        };
      });
      if (revert) get().persist().catch((reason: unknown) => console.warn('[tabs] saving the tabs after a failed load failed:', reason));
    },

    async retryLoad(tabId) {
      const error = get().loadErrors[tabId];
      const tab = get().tabs.find((t) => t.id === tabId);
      if (error === undefined || tab === undefined) return;
      set((s) => ({ loadErrors: { ...s.loadErrors, [tabId]: { ...error, retrying: true } } }));
      if (!addressResolvedElsewhere(tab) && viewAddress(tab) !== error.url) {
        // The tab went back to its earlier page when the load failed: trying again is sending it there anew.
        if (!before.has(tabId)) before.set(tabId, tab);
        set((s) => ({
          tabs: s.tabs.map((t) => (t.id === tabId ? applyDescriptor(t, webDescriptor(error.url), true) : t)),
          ...(s.activeTabId === tabId ? { addressInput: error.url } : {}),
        }));
        await get().persist();
      }
      // The view may have been sent this very address already, and would not load it again by itself.
      await navigateTabWebview(tabId, error.url).catch((reason: unknown) => {
        // Without a view yet, the next layout pass creates one at the address.
        console.warn('[tabs] loading the failed address again went to the layout pass:', reason);
      });
    },

    noteNavigation(previous, typed) {
      const tab = get().tabs.find((t) => t.id === previous.id);
      if (tab === undefined) return;
      const id = tab.id;
      const address = viewAddress(tab);
      if (typed !== null && typed === address) typedHttps.set(id, typed);
      else typedHttps.delete(id);
      if (address === undefined) {
        before.delete(id);
      } else if (address !== viewAddress(previous) && !before.has(id)) {
        before.set(id, previous);
      }
      const error = get().loadErrors[id];
      if (error === undefined) return;
      if (address === error.url) {
        // Sent to the failed address again: that is trying again, whatever the view was last sent.
        get()
          .retryLoad(id)
          .catch((reason: unknown) => console.warn('[tabs] trying the failed address again failed:', reason));
        return;
      }
      set((s) => ({ loadErrors: without(s.loadErrors, id) }));
    },

    tabReachedAddress(tabId, url) {
      before.delete(tabId);
      if (get().loadErrors[tabId]?.url === url) set((s) => ({ loadErrors: without(s.loadErrors, tabId) }));
    },

    tabMovedOn(tabId) {
      before.delete(tabId);
      if (get().loadErrors[tabId] !== undefined) set((s) => ({ loadErrors: without(s.loadErrors, tabId) }));
    },
  };
}
