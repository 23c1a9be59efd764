import { invoke } from './bridge';

// Typed wrappers for the native registry of tab web views. They exist only
// inside the shell; the content-area sync never runs outside it.

export interface TabPlacement {
  tabId: string;
  url: string;
  x: number;
  y: number;
  width: number;
  height: number;
  active: boolean;
}

export async function syncTabWebviews(tabIds: readonly string[]): Promise<void> {
  await invoke<null>('sync_tab_webviews', { tabIds });
}

export async function createTabWebview(placement: TabPlacement): Promise<void> {
  await invoke<null>('create_tab_webview', { ...placement });
}

export async function setTabWebviewsSuspended(suspended: boolean, activeTabId: string | null): Promise<void> {
  await invoke<null>('set_tab_webviews_suspended', { suspended, activeTabId });
}

/** The view's current address; null while it loads or when it does not exist. */
export async function tabLocation(tabId: string): Promise<string | null> {
  const answer = await invoke<unknown>('tab_location', { tabId });
  return typeof answer === 'string' ? answer : null;
}

/** Loads the address in the tab's view even when the view was last sent that same address. */
export async function navigateTabWebview(tabId: string, url: string): Promise<void> {
  await invoke<null>('navigate_tab_webview', { tabId, url });
}
