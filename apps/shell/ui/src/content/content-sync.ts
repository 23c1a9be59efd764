import { type DeploymentConfig, deployment } from '../config/deployment';
import type { ChromeStore } from '../state/chrome-store';
import type { PanelStore } from '../state/panel-store';
import { measureContentArea } from './geometry';
import { type LayoutInputs, createLayoutScheduler } from './layout-pass';
import { startLocationPoll } from './location-poll';
import { type ResolutionInput, type ResolvedAddresses, nativeAddress, nativeTabList, resolutionKey, resolveEcosystemAddresses } from './native-tabs';
import { type NavigationReport, applyNavigationReport } from './reported-navigation';
import { isSuspended, popupMenuOpen, watchPopupMenus } from './suspension';

export interface ContentSyncOptions {
  chrome: ChromeStore;
  panels: PanelStore;
  /** The pane area that holds the tab panes. */
  viewport: Element;
  /** The chrome above it: title bar, navigation row, find bar. */
  header: Element | null;
  /** By default the signed-in session's token. */
  accessToken?: () => Promise<string | null>;
  config?: DeploymentConfig;
}

export interface ContentSync {
  /** A tab web view says where it is now; folded in only once that view has been sent its tab's address. */
  report(found: NavigationReport): void;
  stop(): void;
}

/**
 * Keeps the native tab web views in step with the tab model and folds what
 * happens inside them back into it.
 */
export function startContentSync(options: ContentSyncOptions): ContentSync {
  const { chrome, panels, viewport, header } = options;
  const config = options.config ?? deployment;
  const accessToken = options.accessToken ?? (async () => (await chrome.getState().currentTokens())?.accessToken ?? null);
  const doc = viewport.ownerDocument;
  let resolved: ResolvedAddresses = new Map();
  let menuOpen = popupMenuOpen(doc);
  let stopped = false;
  // The address each view was last told to show, or was seen to show.
  const shown = new Map<string, string>();

  const inputs = (): LayoutInputs => {
    const s = chrome.getState();
    // Over a failed load the chrome's error page is in front: the view is parked, as behind a built-in page.
    const shownTabId = s.loadErrors[s.activeTabId] === undefined ? s.activeTabId : null;
    return { hydrated: s.hydrated, tabs: nativeTabList(s.tabs, resolved), activeTabId: shownTabId, suspended: isSuspended(panels.getState(), menuOpen) };
  };
  const scheduler = createLayoutScheduler({
    read: inputs,
    measure: () => measureContentArea(viewport, header),
    placed: (tabId, url) => shown.set(tabId, url),
    synced: (ids) => {
      for (const id of [...shown.keys()]) if (!ids.includes(id)) shown.delete(id);
    },
  });

  let layoutKey = JSON.stringify(inputs());
  const inputsChanged = () => {
    const key = JSON.stringify(inputs());
    if (key === layoutKey) return;
    layoutKey = key;
    scheduler.request();
  };

  let resolving = '';
  let generation = 0;
  const resolveAddresses = () => {
    const s = chrome.getState();
    const input: ResolutionInput = { tabs: s.tabs, ecosystemLive: s.settings.ecosystemLive, signedIn: s.identity?.loggedIn === true };
    const key = resolutionKey(input);
    if (key === resolving) return;
    resolving = key;
    const mine = ++generation;
    resolveEcosystemAddresses(input, accessToken, config)
      .then((found) => {
        if (mine !== generation || stopped) return;
        resolved = found;
        inputsChanged();
      })
      .catch((reason: unknown) => console.warn('[tabs] resolving ecosystem addresses failed:', reason));
  };

  // `finished`: a load ended there. The location poll only says where the view is, which during a
  // load is already the address being tried: that is no sign that it got there.
  const follow = (found: NavigationReport, finished: boolean) => {
    const tab = chrome.getState().tabs.find((t) => t.id === found.tabId);
    const sent = tab === undefined ? null : nativeAddress(tab, resolved);
    // Until its view has been sent the tab's new address, whatever it reports is the page being left.
    if (tab === undefined || shown.get(tab.id) !== sent) return;
    // The view arriving where it was sent is no navigation: an ecosystem tab stays one.
    if (found.url === sent) {
      if (finished) chrome.getState().tabReachedAddress(found.tabId, found.url);
      return;
    }
    if (applyNavigationReport(chrome, found, config)) shown.set(found.tabId, found.url);
  };
  const report = (found: NavigationReport) => follow(found, true);

  const stops = [
    chrome.subscribe(() => {
      resolveAddresses();
      inputsChanged();
    }),
    panels.subscribe(inputsChanged),
    watchPopupMenus(doc, (open) => {
      menuOpen = open;
      inputsChanged();
    }),
    startLocationPoll(chrome, (found) => follow(found, false)),
  ];
  const request = () => scheduler.request();
  window.addEventListener('resize', request);
  const resizes = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(request);
  resizes?.observe(viewport);
  if (header !== null) resizes?.observe(header);

  resolveAddresses();
  scheduler.request();
  return {
    report,
    stop() {
      stopped = true;
      scheduler.stop();
      window.removeEventListener('resize', request);
      resizes?.disconnect();
      for (const stop of stops) stop();
    },
  };
}
