import type { Tab } from '../state/tab';

export interface Finders {
  /** Searches a tab's native page view. */
  native(tabId: string, query: string, forward: boolean): Promise<void>;
  /** Searches the chrome's own page. */
  chrome(query: string, forward: boolean): void;
}

/**
 * Runs one search step. Only "web" tabs have a page view of their own to
 * search; every other kind shows the chrome's text. Answers false for a
 * blank query, which searches nothing.
 */
export async function findInPage(tab: Pick<Tab, 'id' | 'kind'> | undefined, query: string, forward: boolean, finders: Finders): Promise<boolean> {
  if (query.trim() === '') return false;
  if (tab?.kind === 'web') await finders.native(tab.id, query, forward);
  else finders.chrome(query, forward);
  return true;
}

interface WindowWithFind {
  find?: (text: string, caseSensitive: boolean, backwards: boolean, wrapAround: boolean, wholeWord: boolean, searchInFrames: boolean, showDialog: boolean) => boolean;
}

/** The chrome's own text: case-insensitive, wrapping, in frames too, with no dialog. */
export function findInChrome(query: string, forward: boolean, target: WindowWithFind = window as WindowWithFind): void {
  target.find?.(query, false, !forward, true, false, true, false);
}
