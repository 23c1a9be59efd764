import { openRequestedAddress, openRequestedTab } from '../content/page-requests';
import type { NavigationReport } from '../content/reported-navigation';
import { type NativeEvent, type NativeEventName, listen, nativeEvent } from '../shell/events';
import type { Stores } from '../state/stores-context';
import { createDeepLinkHandler, openLaunchAddress } from './deep-links';
import { runShortcut } from './shortcuts';

/** The native events the chrome acts on; the others wait for the parts that will use them. */
export const APPLIED_EVENTS = [
  'deep-link://new-url',
  'tamberlyx-oidc-callback',
  'orlaya-open-url',
  'orlaya-new-tab',
  'orlaya-tab-navigated',
  'orlaya-tab-title',
  'orlaya-tab-icon',
  'orlaya-tab-load-failed',
  'orlaya-shortcut',
] as const satisfies readonly NativeEventName[];

export type AppliedEvent = NativeEvent<(typeof APPLIED_EVENTS)[number]>;

export interface NativeEventTargets extends Stores {
  /** Opens an address handed to the application; each address at most once. */
  openDeepLink(address: string): Promise<void>;
  /** A tab's own navigation, for the tab web view sync to fold in once that view is up to date. */
  tabNavigated(report: NavigationReport): void;
}

/** What the chrome does with one native event; rejects when doing it fails. */
export async function applyNativeEvent(targets: NativeEventTargets, event: AppliedEvent): Promise<void> {
  switch (event.name) {
    case 'deep-link://new-url': {
      // Of a later batch only the first address is opened, as at launch.
      const first = event.payload[0];
      if (first !== undefined) await targets.openDeepLink(first);
      return;
    }
    case 'tamberlyx-oidc-callback':
      await targets.chrome.getState().handleOidcCallback(event.payload);
      targets.panels.getState().setLoginOpen(false);
      return;
    case 'orlaya-open-url':
      return openRequestedAddress(targets.chrome, event.payload);
    case 'orlaya-new-tab':
      return openRequestedTab(targets.chrome, event.payload);
    case 'orlaya-tab-navigated':
      targets.tabNavigated(event.payload);
      return;
    case 'orlaya-tab-title':
      targets.chrome.getState().tabTitleReported(event.payload.tabId, event.payload.title);
      return;
    case 'orlaya-tab-icon':
      targets.chrome.getState().tabIconReported(event.payload.tabId, event.payload.icon);
      return;
    case 'orlaya-tab-load-failed':
      targets.chrome.getState().tabLoadFailed(event.payload);
      return;
    case 'orlaya-shortcut':
      return runShortcut(event.payload.action, targets);
    default: {
      const unhandled: never = event;
      throw new Error(`No handling for native event ${JSON.stringify(unhandled)}`);
    }
  }
}

const FAILURES: Record<AppliedEvent['name'], string> = {
  'deep-link://new-url': '[deep-link] failed:',
  // A failed sign-in has already been shown to the user.
  'tamberlyx-oidc-callback': '[auth] Sign-in callback failed:',
  'orlaya-open-url': '[tabs] Opening a page-requested address failed:',
  'orlaya-new-tab': '[tabs] Opening a page-requested tab failed:',
  'orlaya-tab-navigated': '[tabs] Following a page navigation failed:',
  'orlaya-tab-title': '[tabs] Taking a page title failed:',
  'orlaya-tab-icon': '[tabs] Taking a page icon failed:',
  'orlaya-tab-load-failed': '[tabs] Showing a failed load failed:',
  'orlaya-shortcut': '[shortcuts] A key pressed in a page failed:',
};

function logFailure(name: AppliedEvent['name']): (reason: unknown) => void {
  return (reason) => console.error(FAILURES[name], reason);
}

/** Subscribes to every applied event; answers the function that unsubscribes them all. */
export function connectNativeEvents(targets: NativeEventTargets): () => void {
  const stops = APPLIED_EVENTS.map((name) =>
    listen(name, (payload) => {
      applyNativeEvent(targets, nativeEvent(name, payload)).catch(logFailure(name));
    }),
  );
  return () => {
    for (const stop of stops) stop();
  };
}

/**
 * The chrome's side of the native events, wired once start-up has finished so
 * nothing they do is overwritten by the stored state arriving: the launch
 * address first, then every event as it comes.
 */
export function startNativeEvents(stores: Stores, tabNavigated: (report: NavigationReport) => void): () => void {
  const chrome = stores.chrome.getState();
  const openDeepLink = createDeepLinkHandler({
    openTamberlyx: (address) => chrome.openTamberlyx(address),
    handleOidcCallback: (callback) => chrome.handleOidcCallback(callback),
  });
  openLaunchAddress(openDeepLink).catch(logFailure('deep-link://new-url'));
  return connectNativeEvents({ ...stores, openDeepLink, tabNavigated });
}
