import type { ChromeStore } from '../state/chrome-store';
import type { PanelStore } from '../state/panel-store';

export type ShortcutAction = 'toggleTerminalDrawer' | 'addTab' | 'closeTab' | 'reopenClosedTab' | 'reload' | 'toggleFind' | 'togglePageAssistant' | 'focusAddress';

interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

/** The shortcut a key press means, checked in a fixed order; null when it is none. */
export function shortcutFor(event: KeyPress): ShortcutAction | null {
  if (event.key === 'F12') return 'toggleTerminalDrawer';
  if (!event.ctrlKey && !event.metaKey) return null;
  const { key, shiftKey } = event;
  if (key === 't' && !shiftKey) return 'addTab';
  if (key === 'w' && !shiftKey) return 'closeTab';
  if ((key === 'T' || key === 't') && shiftKey) return 'reopenClosedTab';
  if (key === 'r' && !shiftKey) return 'reload';
  if (key === 'f' && !shiftKey) return 'toggleFind';
  if ((key === 'A' || key === 'a') && shiftKey) return 'togglePageAssistant';
  if (key === 'l' && !shiftKey) return 'focusAddress';
  return null;
}

export function runShortcut(action: ShortcutAction, chrome: ChromeStore, panels: PanelStore, focusAddress: () => void): Promise<void> {
  const c = chrome.getState();
  const p = panels.getState();
  switch (action) {
    case 'toggleTerminalDrawer':
      c.toggleTerminalDrawer();
      return Promise.resolve();
    case 'addTab':
      return c.addTab();
    case 'closeTab':
      return c.closeTab(c.activeTabId);
    case 'reopenClosedTab':
      return c.reopenClosedTab();
    case 'reload':
      return c.reload();
    case 'toggleFind':
      p.openFindBar();
      return Promise.resolve();
    case 'togglePageAssistant':
      p.togglePageAssistant();
      return Promise.resolve();
    case 'focusAddress':
      focusAddress();
      return Promise.resolve();
  }
}

export function installShortcuts(chrome: ChromeStore, panels: PanelStore, focusAddress: () => void): () => void {
  const onKey = (event: KeyboardEvent) => {
    const action = shortcutFor(event);
    if (action === null) return;
    event.preventDefault();
    runShortcut(action, chrome, panels, focusAddress).catch((reason: unknown) => console.error(`[shortcuts] ${action} failed:`, reason));
  };
  window.addEventListener('keydown', onKey);
  return () => window.removeEventListener('keydown', onKey);
}
