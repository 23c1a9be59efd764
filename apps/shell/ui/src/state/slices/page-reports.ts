import { cutTitle, tabIcon } from '../page-metadata';
import type { Tab } from '../tab';
import type { SliceContext } from './slice-context';

/** What the page in a tab's view last said about itself: '' and null until it says something. */
export interface ReportedPage {
  title: string;
  icon: string | null;
}

export interface PageReportsSlice {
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

export function createPageReportsSlice({ set, get }: SliceContext): PageReportsSlice {
  const reported = new Map<string, ReportedPage>();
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
  };
}
