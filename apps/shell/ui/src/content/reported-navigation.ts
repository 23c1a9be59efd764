import { type DeploymentConfig, deployment } from '../config/deployment';
import { rewriteAddress } from '../omnibox/address-rewrite';
import { applyDescriptor, webDescriptor } from '../omnibox/descriptor';
import type { ChromeStore } from '../state/chrome-store';
import type { ReportedPage } from '../state/slices/page-reports';
import type { Tab } from '../state/tab';

const NO_PAGE: ReportedPage = { title: '', icon: null };

/** A tab web view says it shows this address now. */
export interface NavigationReport {
  tabId: string;
  url: string;
}

function carriesSecret(url: URL): boolean {
  return url.searchParams.has('token') || url.searchParams.has('code');
}

/**
 * The tab after a navigation inside its web view, or null when the report
 * must not change it: nothing new, not a web address, a sign-in hand-off or
 * a one-time secret that must never reach the tab list.
 */
export function foldNavigation(tab: Tab, url: string, config: DeploymentConfig = deployment, page: ReportedPage = NO_PAGE): Tab | null {
  if (url === tab.url) return null;
  if (!url.startsWith('http://') && !url.startsWith('https://')) return null;
  if (rewriteAddress(url, config) !== url) return null;
  try {
    if (carriesSecret(new URL(url))) return null;
    // The page went somewhere else: the tab follows as a plain web tab, named
    // by the title and icon its page already reported, else by its host.
    const descriptor = webDescriptor(url);
    const next = applyDescriptor(tab, { ...descriptor, title: page.title.trim() === '' ? descriptor.title : page.title }, true);
    return page.icon === null ? next : { ...next, icon: page.icon };
  } catch {
    return null;
  }
}

/** Folds a report into the store; answers whether the tab changed. */
export function applyNavigationReport(chrome: ChromeStore, report: NavigationReport, config: DeploymentConfig = deployment): boolean {
  const state = chrome.getState();
  const tab = state.tabs.find((t) => t.id === report.tabId);
  const next = tab === undefined ? null : foldNavigation(tab, report.url, config, state.reportedPage(tab.id));
  if (next === null) return false;
  chrome.setState((s) => ({
    tabs: s.tabs.map((t) => (t.id === next.id ? next : t)),
    ...(s.activeTabId === next.id ? { addressInput: next.address } : {}),
  }));
  chrome.getState().tabMovedOn(next.id);
  chrome
    .getState()
    .persist()
    .catch((reason: unknown) => console.warn('[tabs] saving the tabs after a page navigation failed:', reason));
  return true;
}
