import type { ChromeStore } from '../state/chrome-store';

/** More tabs than this and a page's new-window request is dropped. */
export const TAB_LIMIT = 64;

function webHost(address: string): string | null {
  try {
    const url = new URL(address);
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '' ? url.hostname : null;
  } catch {
    return null;
  }
}

/** A page asked for a new window: select the tab already showing it, or open one. */
export async function openRequestedTab(chrome: ChromeStore, address: string): Promise<void> {
  const host = webHost(address);
  if (host === null) return;
  const state = chrome.getState();
  const existing = state.tabs.find((t) => t.url === address);
  if (existing !== undefined) {
    state.selectTab(existing.id);
    return;
  }
  if (state.tabs.length >= TAB_LIMIT) return;
  // Its own history, so Back never leads to a new-tab page it was never on.
  await state.addTab({ kind: 'web', url: address, address, title: host, history: [address], historyIndex: 0 });
}

/** A page asked for one of our own addresses: the active tab opens it, route checks included. */
export async function openRequestedAddress(chrome: ChromeStore, address: string): Promise<void> {
  if (address === '') return;
  await chrome.getState().openTamberlyx(address);
}
