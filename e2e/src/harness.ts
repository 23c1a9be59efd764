import { type ChildProcess, execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { decodePng, distinctColours } from './png.ts';
import { type ProcessRef, childrenOf, familyOf, isRunning, processRef, reap, track } from './processes.ts';
import { freePort } from './servers.ts';
import { waitFor } from './wait.ts';
import { type JsonValue, type Session, driverStatus, newSession } from './webdriver.ts';
import { type ClientWindow, captureWindow, clickHere, clientOrigin, pointAt, pointerLocation, windowsOf } from './x11.ts';

const E2E_DIR = fileURLToPath(new URL('..', import.meta.url));
const REPO_DIR = resolve(E2E_DIR, '..');

/** Screenshots and logs of a run; git-ignored. */
export const OUT_DIR = join(E2E_DIR, 'out');

/** The browser under test: $ORLAYA_BINARY, relative paths taken from the repository root. */
export const BINARY = resolve(REPO_DIR, process.env.ORLAYA_BINARY ?? 'build/dev/orlaya-browser');

/** The document the main window opens. */
export const CHROME_URL = 'orlaya://localhost/index.html';

/** Folders the browser treats as the user's; private to one driver so no test sees another's state. */
export interface PrivateDirs {
  readonly root: string;
  readonly home: string;
  readonly data: string;
  readonly cache: string;
  readonly config: string;
  readonly runtime: string;
}

export interface Driver {
  readonly url: string;
  readonly process: ProcessRef;
  /** The environment the driver passes on to the browser; a second launch uses it too. */
  readonly env: NodeJS.ProcessEnv;
  readonly dirs: PrivateDirs;
  readonly log: string;
  readonly child: ChildProcess;
}

export interface Browser {
  readonly session: Session;
  /** Process id of the browser's main process (a child of the driver). */
  readonly pid: number;
  readonly process: ProcessRef;
  /** Its helper processes seen once the chrome had loaded. */
  readonly helpers: readonly ProcessRef[];
  readonly driver: Driver;
}

function makePrivateDirs(): PrivateDirs {
  const root = mkdtempSync(join(tmpdir(), 'orlaya-e2e-'));
  const dir = (name: string): string => {
    const path = join(root, name);
    // The runtime folder must be 0700 for toolkits to accept it; the others are private too.
    mkdirSync(path, { mode: 0o700 });
    return path;
  };
  return { root, home: dir('home'), data: dir('data'), cache: dir('cache'), config: dir('config'), runtime: dir('runtime') };
}

// The browser's helper processes end shortly after it and may still write caches meanwhile.
function removeDirs(dirs: PrivateDirs): void {
  rmSync(dirs.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}

function browserEnv(dirs: PrivateDirs, extra: NodeJS.ProcessEnv): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    ...extra,
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_CONFIG_HOME: dirs.config,
    XDG_RUNTIME_DIR: dirs.runtime,
  };
  // A browser started by hand must not try to reach an inspector it was not started for.
  for (const key of Object.keys(env)) {
    if (key.startsWith('WEBKIT_INSPECTOR')) delete env[key];
  }
  return env;
}

function testFileName(): string {
  return basename(process.argv[1] ?? 'e2e').replace(/\.test\.ts$/, '');
}

/** Starts WebKitWebDriver on a free loopback port with a private home for the browser. */
/** Starts the driver; `extraEnv` reaches the browsers it launches (a proxy, for example). */
export async function startDriver(extraEnv: NodeJS.ProcessEnv = {}): Promise<Driver> {
  if (!existsSync(BINARY)) {
    throw new Error(`no browser binary at ${BINARY}: build it or set ORLAYA_BINARY`);
  }
  mkdirSync(join(OUT_DIR, 'logs'), { recursive: true });
  const dirs = makePrivateDirs();
  const env = browserEnv(dirs, extraEnv);
  const log = join(OUT_DIR, 'logs', `${testFileName()}.log`);
  // The port is free when probed but may be taken before the driver binds it; try again then.
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const logFd = openSync(log, 'a');
    const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', logFd, logFd] });
    closeSync(logFd);
    const ref = child.pid === undefined ? null : processRef(child.pid);
    if (ref === null) throw new Error('WebKitWebDriver did not start');
    track(ref);
    const url = `http://127.0.0.1:${port}`;
    try {
      await waitFor(`WebKitWebDriver on port ${port}`, () => (child.exitCode === null ? driverStatus(url) : null), (status) => {
        if (status === null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
        return status.ready;
      });
      return { url, process: ref, env, dirs, log, child };
    } catch (error) {
      await reap(ref, 0);
      if (attempt >= 3) {
        removeDirs(dirs);
        throw error;
      }
    }
  }
}

export async function stopDriver(driver: Driver): Promise<void> {
  for (const ref of familyOf(driver.process).slice(1)) await reap(ref, 0);
  driver.child.kill('SIGTERM');
  await reap(driver.process, 3_000);
  removeDirs(driver.dirs);
}

/** Launches the browser through the driver; its main window's page is the session's window. */
export async function openBrowser(driver: Driver, extraArgs: readonly string[] = []): Promise<Browser> {
  const before = new Set(childrenOf(driver.process).map((child) => child.pid));
  const session = await newSession(driver.url, {
    'webkitgtk:browserOptions': { binary: BINARY, args: ['--automation', ...extraArgs] },
  });
  const ref = childrenOf(driver.process).find((child) => !before.has(child.pid));
  if (ref === undefined) {
    await session.delete().catch(() => undefined);
    throw new Error('the driver started a session but no browser process was found');
  }
  track(ref);
  try {
    await waitFor(
      'the chrome page to load',
      () => session.execute<string>('return document.readyState'),
      (state) => state === 'complete',
    );
    await waitForPaintOnScreen(ref);
  } catch (error) {
    await closeBrowser({ session, pid: ref.pid, process: ref, helpers: [], driver });
    throw error;
  }
  return { session, pid: ref.pid, process: ref, helpers: familyOf(ref).slice(1), driver };
}

/** Rows at the top of the window that the title bar fills. */
const TITLE_ROWS = 40;

/**
 * Waits until the screen shows the chrome in the browser's window, as a person waits for a
 * window to draw before using it: the page can have loaded long before its first frame reaches
 * the screen on a busy machine, and a click on a window not drawn yet can go nowhere. A blank
 * window is one flat colour; the title-bar row at the top has a logo and glyphs.
 */
async function waitForPaintOnScreen(ref: ProcessRef): Promise<string> {
  const windows = await waitFor('the browser window', () => windowsOf(ref.pid), (found) => found.length === 1);
  const id = (windows[0] as ClientWindow).id;
  mkdirSync(OUT_DIR, { recursive: true });
  const path = join(OUT_DIR, `${testFileName()}-first-paint.png`);
  await waitFor(
    'the chrome to be painted on the screen',
    () => {
      captureWindow(id, path);
      const image = decodePng(readFileSync(path));
      return distinctColours(image, { x: 0, y: 0, width: image.width, height: Math.min(TITLE_ROWS, image.height) });
    },
    (colours) => colours >= 8,
    { timeoutMs: 30_000, intervalMs: 250 },
  );
  return id;
}

/**
 * Ends the session and makes sure the browser process is gone, so the next launch on the same
 * session bus becomes the primary instance instead of handing over to a leftover one.
 */
export async function closeBrowser(browser: Browser): Promise<void> {
  // Its helpers outlive the browser for a moment (and are adopted by init meanwhile), so they
  // are noted now and waited for too: nothing may still write into the private folders.
  const family = [browser.process, ...browser.helpers, ...familyOf(browser.process).slice(1)];
  // Deleting frees the driver's only session slot even when the browser is gone already. It can
  // fail to close a window the driver no longer tracks; the process checks below decide.
  await browser.session.delete().catch(() => undefined);
  for (const ref of family) await reap(ref, 5_000);
}

function safeName(name: string): string {
  return name.replace(/[^a-z0-9-]+/gi, '-').replace(/^-|-$/g, '').toLowerCase();
}

/** Saves a screenshot of the page under e2e/out/ and returns its path and bytes. */
export async function saveScreenshot(session: Session, name: string): Promise<{ path: string; png: Buffer }> {
  mkdirSync(OUT_DIR, { recursive: true });
  const png = await session.screenshot();
  const path = join(OUT_DIR, `${safeName(name)}.png`);
  writeFileSync(path, png);
  return { path, png };
}

/** Runs `fn` with a fresh browser; on failure a screenshot is kept for the report. */
export async function withBrowser<T>(
  driver: Driver,
  name: string,
  fn: (browser: Browser) => Promise<T>,
  extraArgs: readonly string[] = [],
): Promise<T> {
  const browser = await openBrowser(driver, extraArgs);
  try {
    return await fn(browser);
  } catch (error) {
    if (isRunning(browser.process)) {
      await saveScreenshot(browser.session, `failed-${testFileName()}-${name}`).catch(() => undefined);
    }
    throw error;
  } finally {
    await closeBrowser(browser);
  }
}

/** Starts one driver for the current test file and stops it after the file's tests. */
export function useDriver(): () => Driver {
  let driver: Driver | undefined;
  before(async () => {
    driver = await startDriver();
  });
  after(async () => {
    if (driver !== undefined) await stopDriver(driver);
  });
  return () => {
    if (driver === undefined) throw new Error('the driver is not running (did its start fail?)');
    return driver;
  };
}

/** One browser shared by the tests of the enclosing suite. */
export function useBrowser(driver: () => Driver): () => Browser {
  let browser: Browser | undefined;
  before(async () => {
    browser = await openBrowser(driver());
  });
  after(async () => {
    if (browser !== undefined) await closeBrowser(browser);
  });
  return () => {
    if (browser === undefined) throw new Error('the browser is not running (did its start fail?)');
    return browser;
  };
}

export type InvokeOutcome = { readonly ok: JsonValue } | { readonly error: JsonValue };

const INVOKE_SCRIPT = `
const [name, args, hasArgs, done] = arguments;
const bridge = window.__ORLAYA__;
if (!bridge) { done({ missing: true }); return; }
(hasArgs ? bridge.invoke(name, args) : bridge.invoke(name))
  .then((ok) => done({ ok: ok === undefined ? null : ok }), (error) => done({ error }));
`;

/**
 * Calls a native command the way the chrome does, through `window.__ORLAYA__.invoke`, and
 * reports its result or its rejection. `args` left out means the page passes no arguments.
 */
export async function invoke(session: Session, name: string, args?: JsonValue): Promise<InvokeOutcome> {
  const outcome = await session.executeAsync<InvokeOutcome | { missing: true }>(INVOKE_SCRIPT, [name, args ?? null, args !== undefined]);
  if ('missing' in outcome) throw new Error('the page has no window.__ORLAYA__ bridge');
  return outcome;
}

/** Starts recording the payloads of a native event in the page (through `listen`). */
export async function recordEvents(session: Session, event: string): Promise<void> {
  await session.execute(
    `const [event] = arguments;
     const store = (window.__e2eEvents ??= {});
     const list = (store[event] = []);
     window.__ORLAYA__.listen(event, (payload) => list.push(payload));`,
    [event],
  );
}

export async function recordedEvents(session: Session, event: string): Promise<JsonValue[]> {
  return session.execute<JsonValue[]>('return (window.__e2eEvents ?? {})[arguments[0]] ?? []', [event]);
}

export interface PageView {
  readonly innerWidth: number;
  readonly innerHeight: number;
  readonly availWidth: number;
  readonly availHeight: number;
  readonly visibility: string;
}

/** The window as the page sees it: viewport size, screen work area and visibility. */
export async function pageView(session: Session): Promise<PageView> {
  return session.execute<PageView>(
    `return { innerWidth, innerHeight, availWidth: screen.availWidth, availHeight: screen.availHeight,
              visibility: document.visibilityState };`,
  );
}

export interface LaunchResult {
  readonly code: number | null;
  readonly signal: NodeJS.Signals | null;
  readonly elapsedMs: number;
  readonly stderr: string;
}

/** A browser started as a person starts it: no automation, driven only through the screen. */
export interface PlainBrowser {
  readonly process: ProcessRef;
  readonly child: ChildProcess;
  /** Its main window's X id. */
  readonly window: string;
}

/** Starts the browser without automation on the driver's profile and waits for its first paint. */
export async function launchPlain(driver: Driver): Promise<PlainBrowser> {
  const child = spawn(BINARY, [], { env: driver.env, stdio: 'ignore' });
  const ref = child.pid === undefined ? null : processRef(child.pid);
  if (ref === null) throw new Error('the browser did not start');
  track(ref);
  try {
    return { process: ref, child, window: await waitForPaintOnScreen(ref) };
  } catch (error) {
    await reap(ref, 0);
    throw error;
  }
}

/** Quits a plain browser with its own shortcut, as a person would, and waits until it is gone. */
export async function quitPlain(browser: PlainBrowser): Promise<void> {
  const family = [browser.process, ...familyOf(browser.process).slice(1)];
  execFileSync('xdotool', ['windowactivate', '--sync', String(Number.parseInt(browser.window, 16)), 'key', '--clearmodifiers', 'ctrl+q'], { timeout: 5_000 });
  // One that does not quit by itself fails the test below, after it was made to go.
  const quit = await waitFor('the browser to quit', () => browser.child.exitCode !== null || browser.child.signalCode !== null, Boolean, { timeoutMs: 10_000 }).catch(() => false);
  for (const ref of family) await reap(ref, 5_000);
  if (!quit) throw new Error('the browser did not quit on Ctrl+Q');
}

/**
 * Starts the binary again the way a person or the desktop would (no automation), with the same
 * display, session bus and private home as the running browser, and waits for it to end.
 */
export async function launchAgain(driver: Driver, args: readonly string[] = [], timeoutMs = 10_000): Promise<LaunchResult> {
  const started = Date.now();
  const child = spawn(BINARY, [...args], { env: driver.env, stdio: ['ignore', 'ignore', 'pipe'] });
  const ref = child.pid === undefined ? null : processRef(child.pid);
  if (ref !== null) track(ref);
  let stderr = '';
  child.stderr?.setEncoding('utf8').on('data', (chunk: string) => {
    stderr += chunk;
  });
  const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
  try {
    const [code, signal] = (await once(child, 'exit')) as [number | null, NodeJS.Signals | null];
    return { code, signal, elapsedMs: Date.now() - started, stderr };
  } finally {
    clearTimeout(timer);
    if (ref !== null) await reap(ref, 0);
  }
}

/** The browser's one top-level window as the window manager sees it. */
export function mainWindow(browser: Browser): ClientWindow {
  const windows = windowsOf(browser.pid);
  if (windows.length !== 1) throw new Error(`expected one top-level window, found ${JSON.stringify(windows)}`);
  return windows[0] as ClientWindow;
}

let pointerWaits = 0;

/**
 * Clicks the centre of the element that `css` selects, as a person would, with the X pointer. The
 * press goes out once the page has seen the pointer move over the element, and only while the
 * element is still where the pointer was sent: a window the window manager is still placing, or a
 * page still laying itself out, would otherwise take the press somewhere else. The page notes the
 * click once it has arrived (see focusElement).
 */
export async function clickElement(browser: Browser, css: string): Promise<void> {
  const token = `pointer-${++pointerWaits}`;
  const watched = await browser.session.execute<boolean>(
    `const [css, token] = arguments;
     const element = document.querySelector(css);
     if (!element) return false;
     window.__e2ePointer?.stop();
     const state = {
       token, over: false, clicked: false,
       stop: () => { element.removeEventListener('mousemove', seen); element.removeEventListener('click', clicked); },
     };
     const seen = () => { state.over = true; };
     const clicked = () => { state.clicked = true; state.stop(); };
     element.addEventListener('mousemove', seen);
     element.addEventListener('click', clicked);
     window.__e2ePointer = state;
     return true;`,
    [css, token],
  );
  if (!watched) throw new Error(`nothing on the page matches ${css}`);
  // Where the element's centre is on the screen now; asking also clears the page's note of the
  // pointer, so only a move seen afterwards counts.
  const aim = async (): Promise<string> => {
    const centre = await browser.session.execute<[number, number] | null>(
      `const element = document.querySelector(arguments[0]);
       if (!element || window.__e2ePointer?.token !== arguments[1]) return null;
       window.__e2ePointer.over = false;
       const r = element.getBoundingClientRect();
       return [(r.left + r.width / 2) * devicePixelRatio, (r.top + r.height / 2) * devicePixelRatio];`,
      [css, token],
    );
    if (centre === null) throw new Error(`${css} went away before it was clicked`);
    const origin = clientOrigin(mainWindow(browser).id);
    return `${Math.round(origin.x + centre[0])} ${Math.round(origin.y + centre[1])}`;
  };
  let point = await aim();
  for (let attempt = 1; ; attempt++) {
    const [x, y] = point.split(' ').map(Number) as [number, number];
    pointAt(x, y);
    await waitFor(
      `the page to see the pointer over ${css}`,
      () => browser.session.execute<boolean>('return window.__e2ePointer?.token === arguments[0] && window.__e2ePointer.over', [token]),
      (over) => over,
    );
    const now = await aim();
    if (now === point) break;
    if (attempt >= 5) throw new Error(`${css} kept moving on the screen: last at ${now}, before at ${point}`);
    point = now;
  }
  clickHere();
}

/** Clicks, with the real pointer, the element under `css` whose text is `text`. */
export async function clickText(browser: Browser, css: string, text: string): Promise<void> {
  const found = await browser.session.execute<boolean>(
    `const [css, text] = arguments;
     document.querySelectorAll('[data-e2e-target]').forEach((e) => e.removeAttribute('data-e2e-target'));
     // Panes of tabs in the background stay in the document, hidden.
     const target = [...document.querySelectorAll(css)].find((e) => e.textContent.trim() === text && e.getClientRects().length > 0);
     target?.setAttribute('data-e2e-target', '');
     // A long page may have it below the fold, where no pointer reaches.
     target?.scrollIntoView({ block: 'center' });
     return target !== undefined;`,
    [css, text],
  );
  if (!found) throw new Error(`no ${css} reads "${text}"`);
  await clickElement(browser, '[data-e2e-target]');
}

export { isRunning };

/**
 * Clicks an input with the real pointer and waits until it has the keyboard focus and the click
 * is over. The focus comes with the press; the release that ends the click puts the caret where
 * the pointer is, which would undo a selection made by keys sent before it.
 */
export async function focusElement(browser: Browser, css: string): Promise<void> {
  await clickElement(browser, css);
  try {
    await waitFor(
      `${css} to take the focus from a finished click`,
      () =>
        browser.session.execute<{ focused: boolean; clicked: boolean }>(
          `return { focused: document.activeElement === document.querySelector(arguments[0]),
                    clicked: window.__e2ePointer?.clicked === true };`,
          [css],
        ),
      (seen) => seen.focused && seen.clicked,
    );
  } catch (error) {
    // What the screen showed and where the pointer was, for the report.
    mkdirSync(OUT_DIR, { recursive: true });
    const shot = join(OUT_DIR, `failed-focus-${testFileName()}-${Date.now()}.png`);
    captureWindow('root', shot);
    throw new Error(`${String(error)}; pointer at ${pointerLocation()}, screen in ${shot}`);
  }
}
