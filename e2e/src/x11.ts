import { execFileSync } from 'node:child_process';

// Reads the window manager's view of the browser's windows through xprop, so tests check what
// the desktop sees (minimized, maximized, active) rather than what the page believes.

export interface ClientWindow {
  readonly id: string;
  readonly name: string;
  readonly pid: number | null;
  /** _NET_WM_STATE atoms, e.g. "_NET_WM_STATE_HIDDEN". */
  readonly netStates: readonly string[];
  /** ICCCM WM_STATE: "Normal", "Iconic" or "Withdrawn". */
  readonly wmState: string | null;
}

function xprop(args: readonly string[]): string {
  return execFileSync('xprop', args, { encoding: 'utf8', timeout: 5_000 });
}

function windowIds(text: string): string[] {
  return text.match(/0x[0-9a-f]+/gi) ?? [];
}

/** Top-level windows the window manager manages (_NET_CLIENT_LIST), with their state. */
export function clientWindows(): ClientWindow[] {
  const list = xprop(['-root', '_NET_CLIENT_LIST']);
  if (!list.includes('#')) return [];
  return windowIds(list.slice(list.indexOf('#'))).map(describeWindow);
}

function describeWindow(id: string): ClientWindow {
  const text = xprop(['-id', id, '_NET_WM_NAME', '_NET_WM_PID', '_NET_WM_STATE', 'WM_STATE']);
  const name = /_NET_WM_NAME\(UTF8_STRING\) = "(.*)"/.exec(text)?.[1] ?? '';
  const pid = /_NET_WM_PID\(CARDINAL\) = (\d+)/.exec(text)?.[1];
  const states = /_NET_WM_STATE\(ATOM\) = (.*)/.exec(text)?.[1] ?? '';
  const wmState = /window state: (\w+)/.exec(text)?.[1] ?? null;
  return {
    id,
    name,
    pid: pid === undefined ? null : Number(pid),
    netStates: states
      .split(',')
      .map((atom) => atom.trim())
      .filter((atom) => atom !== ''),
    wmState,
  };
}

/** The browser's top-level windows, found by the process id the toolkit records on them. */
export function windowsOf(pid: number): ClientWindow[] {
  return clientWindows().filter((window) => window.pid === pid);
}

/** The window that has the keyboard focus according to the window manager, if any. */
export function activeWindowId(): string | null {
  const text = xprop(['-root', '_NET_ACTIVE_WINDOW']);
  const id = windowIds(text.slice(text.indexOf('#') + 1))[0];
  return id === undefined || Number.parseInt(id, 16) === 0 ? null : id;
}
