import type { ChromeStore } from '../state/chrome-store';
import { tabLocation } from '../shell/tab-webviews';
import type { NavigationReport } from './reported-navigation';

export const LOCATION_POLL_MS = 1000;

/**
 * Asks the active tab's web view where it is, once a second: navigations
 * inside a page (history API, fragments) finish no load and report nothing.
 */
export function startLocationPoll(chrome: ChromeStore, report: (found: NavigationReport) => void, intervalMs = LOCATION_POLL_MS): () => void {
  let outstanding = false;
  const poll = () => {
    if (outstanding) return;
    const state = chrome.getState();
    const tab = state.tabs.find((t) => t.id === state.activeTabId);
    if (tab === undefined || (tab.kind !== 'web' && tab.kind !== 'ecosystem')) return;
    const urlWhenAsked = tab.url;
    outstanding = true;
    tabLocation(tab.id)
      .then((address) => {
        if (address === null) return;
        // The tab moved on while we asked: the answer describes the old page.
        const now = chrome.getState().tabs.find((t) => t.id === tab.id);
        if (now === undefined || now.url !== urlWhenAsked) return;
        report({ tabId: tab.id, url: address });
      })
      .catch((reason: unknown) => console.warn('[tabs] tab_location failed:', reason))
      .finally(() => {
        outstanding = false;
      });
  };
  const timer = setInterval(poll, intervalMs);
  return () => clearInterval(timer);
}
