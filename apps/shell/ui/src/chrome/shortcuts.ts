import type { Stores } from '../state/stores-context';

/**
 * The browser's keys by the names both sides use: the chrome's own key
 * listener finds them in its key presses, and the native side sends them in
 * "orlaya-shortcut" when a page has the keyboard.
 */
export const SHORTCUT_ACTIONS = ['new-tab', 'close-tab', 'reopen-closed-tab', 'reload', 'find', 'assistant', 'focus-address', 'devtools'] as const;

export type ShortcutAction = (typeof SHORTCUT_ACTIONS)[number];

export function isShortcutAction(value: unknown): value is ShortcutAction {
  return typeof value === 'string' && (SHORTCUT_ACTIONS as readonly string[]).includes(value);
}

interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

/** The shortcut a key press means, checked in a fixed order; null when it is none. */
export function shortcutFor(event: KeyPress): ShortcutAction | null {
  const { key, shiftKey } = event;
  if (key === 'F12' && !event.ctrlKey && !event.metaKey && !shiftKey) return 'devtools';
  if (!event.ctrlKey && !event.metaKey) return null;
  if (key === 't' && !shiftKey) return 'new-tab';
  if (key === 'w' && !shiftKey) return 'close-tab';
  if ((key === 'T' || key === 't') && shiftKey) return 'reopen-closed-tab';
  if (key === 'r' && !shiftKey) return 'reload';
  if (key === 'f' && !shiftKey) return 'find';
  if ((key === 'A' || key === 'a') && shiftKey) return 'assistant';
  if (key === 'l' && !shiftKey) return 'focus-address';
  return null;
}

/** The one store action each shortcut runs, whichever side saw the keys. */
export function runShortcut(action: ShortcutAction, { chrome, panels }: Stores): Promise<void> {
  const c = chrome.getState();
  const p = panels.getState();
  switch (action) {
    case 'new-tab':
      return c.openNewTab();
    case 'close-tab':
      return c.closeTab(c.activeTabId);
    case 'reopen-closed-tab':
      return c.reopenClosedTab();
    case 'reload':
      return c.reload();
    case 'find':
      p.openFindBar();
      return Promise.resolve();
    case 'assistant':
      p.togglePageAssistant();
      return Promise.resolve();
    case 'focus-address':
      c.focusAddress();
      return Promise.resolve();
    case 'devtools':
      c.toggleTerminalDrawer();
      return Promise.resolve();
  }
}

export function installShortcuts(stores: Stores): () => void {
  const onKey = (event: KeyboardEvent) => {
    const action = shortcutFor(event);
    if (action === null) return;
    event.preventDefault();
    runShortcut(action, stores).catch((reason: unknown) => console.error(`[shortcuts] ${action} failed:`, reason));
  };
  window.addEventListener('keydown', onKey);
  return () => window.removeEventListener('keydown', onKey);
}
