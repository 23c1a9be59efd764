import { invoke } from './bridge';

export type WindowAction = 'minimize' | 'maximize' | 'close';

/** Asks the native side to act on the main window ("maximize" toggles). */
export async function windowChromeAction(action: WindowAction): Promise<void> {
  await invoke<null>('window_chrome_action', { action });
}

// The shell's own window operations. They act on the window that hosts the
// chrome and do not depend on the command registry.

/** Starts moving the window with the pointer; call while the primary button is down. */
export async function startWindowDrag(): Promise<void> {
  await invoke<null>('shell.window_start_drag');
}

export async function minimizeWindow(): Promise<void> {
  await invoke<null>('shell.window_minimize');
}

export async function toggleMaximizeWindow(): Promise<void> {
  await invoke<null>('shell.window_toggle_maximize');
}

export async function closeWindow(): Promise<void> {
  await invoke<null>('shell.window_close');
}

const FALLBACK: Readonly<Record<WindowAction, () => Promise<void>>> = {
  minimize: minimizeWindow,
  maximize: toggleMaximizeWindow,
  close: closeWindow,
};

/**
 * Runs a window button's action through the command; when the command fails
 * the shell's own window operation does the same thing, so the buttons keep
 * working while the command is unavailable. Rejects only if both fail.
 */
export async function performWindowAction(action: WindowAction): Promise<void> {
  try {
    await windowChromeAction(action);
  } catch (reason) {
    console.warn(`window_chrome_action "${action}" failed, using the shell's window operation:`, reason);
    await FALLBACK[action]();
  }
}

/** Opens an address in a new browser window that cannot reach back to the chrome. */
export function openWithoutOpener(address: string): void {
  window.open(address, '_blank', 'noopener,noreferrer');
}
