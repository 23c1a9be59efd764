import { execFileSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';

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

/** Where a window's client area starts on the screen (inside the window manager's frame). */
export function clientOrigin(id: string): { x: number; y: number } {
  const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8', timeout: 5_000 });
  const x = /Absolute upper-left X:\s+(-?\d+)/.exec(info)?.[1];
  const y = /Absolute upper-left Y:\s+(-?\d+)/.exec(info)?.[1];
  if (x === undefined || y === undefined) throw new Error(`xwininfo gave no position for ${id}`);
  return { x: Number(x), y: Number(y) };
}

function xdotool(args: readonly string[], timeoutMs = 5_000): void {
  // It reports harmless property look-ups it could not make on standard error; keep them out.
  execFileSync('xdotool', args, { timeout: timeoutMs, stdio: ['ignore', 'ignore', 'pipe'] });
}

/**
 * Puts the X pointer on a screen position, arriving from next to it, so the surface below sees
 * it enter and move even when the pointer was already there.
 */
export function pointAt(x: number, y: number): void {
  // Without --sync: it waits for a motion event that never comes when a grab or an earlier
  // move already put the pointer there.
  xdotool(['mousemove', String(x - 4), String(y)]);
  xdotool(['mousemove', String(x), String(y)]);
}

/** Where the X pointer is and the window under it, as xdotool says it: for a failure's report. */
export function pointerLocation(): string {
  return execFileSync('xdotool', ['getmouselocation'], { encoding: 'utf8', timeout: 5_000 }).trim();
}

/** Presses and releases the primary button where the pointer is. */
export function clickHere(): void {
  xdotool(['click', '1']);
}

/**
 * Clicks the primary button at a screen position with the real X pointer, on a surface whose
 * events no page of the test can watch (a web page in a tab, another window). The toolkit only
 * takes a press as a click on a surface it has seen the pointer enter, so the pointer arrives
 * first and is given a moment; clicks on the chrome page wait for the page to see the pointer
 * instead (clickElement in harness.ts).
 */
export async function clickAt(x: number, y: number): Promise<void> {
  xdotool(['mousemove', String(x - 4), String(y)]);
  await sleep(150);
  xdotool(['mousemove', String(x), String(y)]);
  await sleep(150);
  clickHere();
}

/** What the X server shows of a window right now, as an 8-bit RGB PNG file. */
export function captureWindow(id: string, path: string): void {
  execFileSync('import', ['-silent', '-window', id, `PNG24:${path}`], { timeout: 10_000, stdio: ['ignore', 'ignore', 'pipe'] });
}

/**
 * Types text with the real keyboard into the focused window. The window must have the input
 * focus; xdotool's per-character delay keeps the toolkit from dropping fast key events.
 */
export function typeText(text: string): void {
  // The time it may take grows with the text: a long one alone takes seconds at this pace.
  xdotool(['type', '--delay', String(KEY_DELAY_MS), '--', text], 5_000 + text.length * KEY_DELAY_MS * 4);
}

const KEY_DELAY_MS = 40;

/** Presses a key combination such as "ctrl+t" or "Return" with the real keyboard. */
export async function pressKeys(combination: string): Promise<void> {
  xdotool(['key', '--clearmodifiers', combination]);
  await sleep(100);
}
