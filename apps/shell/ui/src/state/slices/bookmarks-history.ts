import { saveStore } from '../../shell/commands';
import { HISTORY_LIMIT, readList } from '../named-stores';
import { newHistoryId } from '../tab';
import type { SliceContext } from './slice-context';
import { activeTab } from './tabs';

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

export interface BookmarksHistorySlice {
  bookmarks: Bookmark[];
  browsingHistory: HistoryEntry[];
  addBookmark(): Promise<void>;
  openBookmark(address: string): Promise<void>;
  removeBookmark(id: string): Promise<void>;
  removeHistoryItem(id: string): Promise<void>;
  clearHistory(): Promise<void>;
  clearBrowsingData(): Promise<void>;
}

/** Puts a visit at the top of the browsing history, dropping an earlier visit to the same address. */
export async function addHistoryEntry({ set }: SliceContext, title: string, address: string): Promise<void> {
  const now = Date.now();
  const entry: HistoryEntry = { id: newHistoryId(now), title: title === '' ? address : title, address, visitedAt: now };
  const stored = await readList<HistoryEntry>('browsing-history');
  const list = [entry, ...stored.filter((e) => e.address !== address)].slice(0, HISTORY_LIMIT);
  await saveStore('browsing-history', list);
  set({ browsingHistory: list });
}

export function createBookmarksHistorySlice({ set, get }: SliceContext): BookmarksHistorySlice {
  return {
    bookmarks: [],
    browsingHistory: [],

    async addBookmark() {
      const address = get().addressInput;
      if (get().bookmarks.some((b) => b.address === address)) {
        get().showStatus('Already bookmarked');
        return;
      }
      const now = Date.now();
      const title = activeTab(get)?.title || address;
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
  };
}
