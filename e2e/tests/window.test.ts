import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { type Browser, clickElement, invoke, isRunning, mainWindow, pageView, useDriver, withBrowser } from '../src/harness.ts';
import { waitFor } from '../src/wait.ts';
import { type JsonValue, WebDriverError } from '../src/webdriver.ts';
import type { ClientWindow } from '../src/x11.ts';

const driver = useDriver();

const START_SIZE = [1400, 900];
const MIN_SIZE = [960, 640];
// Openbox's title bar and border take this much of the work area at most.
const FRAME_ALLOWANCE = 64;

type Action = 'maximize' | 'minimize' | 'close';

interface Way {
  readonly name: string;
  perform(browser: Browser, action: Action): Promise<void>;
}

function expectNull(outcome: unknown): void {
  assert.deepEqual(outcome, { ok: null });
}

const BUTTON_LABEL: Record<Action, string> = { maximize: 'Maximize', minimize: 'Minimize', close: 'Close' };
const SHELL_OPERATION: Record<Action, string> = {
  maximize: 'shell.window_toggle_maximize',
  minimize: 'shell.window_minimize',
  close: 'shell.window_close',
};

// Closing takes the page down with the window, so its answer may never arrive: the test
// starts the call and then watches the process instead.
async function call(browser: Browser, action: Action, name: string, args: JsonValue): Promise<void> {
  if (action !== 'close') {
    expectNull(await invoke(browser.session, name, args));
    return;
  }
  await browser.session
    .execute('window.__ORLAYA__.invoke(arguments[0], arguments[1]); return null', [name, args])
    .catch((error: unknown) => {
      // The driver can lose the page before it hands back the script's (empty) result.
      if (!(error instanceof WebDriverError)) throw error;
    });
}

const WAYS: readonly Way[] = [
  {
    name: 'the window_chrome_action command',
    perform: (browser, action) => call(browser, action, 'window_chrome_action', { action }),
  },
  {
    name: "the shell's own window operations",
    perform: (browser, action) => call(browser, action, SHELL_OPERATION[action], {}),
  },
  {
    name: 'the title-bar buttons',
    perform: (browser, action) => clickElement(browser, `.title-bar button[aria-label="${BUTTON_LABEL[action]}"]`),
  },
];

const isMaximized = (window: ClientWindow): boolean =>
  window.netStates.includes('_NET_WM_STATE_MAXIMIZED_VERT') && window.netStates.includes('_NET_WM_STATE_MAXIMIZED_HORZ');

async function expectMaximized(browser: Browser): Promise<void> {
  const view = await waitFor(
    'the window to fill the work area',
    () => pageView(browser.session),
    (v) => v.innerWidth === v.availWidth && v.innerHeight > START_SIZE[1]!,
  );
  assert.ok(view.innerHeight >= view.availHeight - FRAME_ALLOWANCE && view.innerHeight <= view.availHeight, `inner height ${view.innerHeight} of ${view.availHeight}`);
  assert.ok(isMaximized(mainWindow(browser)), JSON.stringify(mainWindow(browser)));
}

async function expectRestored(browser: Browser): Promise<void> {
  await waitFor(
    'the window to return to its size before maximizing',
    () => pageView(browser.session),
    (v) => v.innerWidth === START_SIZE[0] && v.innerHeight === START_SIZE[1],
  );
  assert.ok(!isMaximized(mainWindow(browser)), JSON.stringify(mainWindow(browser)));
}

async function expectMinimized(browser: Browser): Promise<void> {
  await waitFor('the page to be hidden', () => pageView(browser.session), (v) => v.visibility === 'hidden');
  const window = await waitFor('the window manager to iconify the window', () => mainWindow(browser), (w) => w.wmState === 'Iconic');
  assert.ok(window.netStates.includes('_NET_WM_STATE_HIDDEN'), JSON.stringify(window));
}

describe('window actions', { timeout: 120_000 }, () => {
  for (const way of WAYS) {
    it(`${way.name}: maximize toggles and minimize iconifies`, async () => {
      await withBrowser(driver(), `window-${way.name}`, async (browser) => {
        const view = await pageView(browser.session);
        assert.deepEqual([view.innerWidth, view.innerHeight], START_SIZE);

        await way.perform(browser, 'maximize');
        await expectMaximized(browser);
        await way.perform(browser, 'maximize');
        await expectRestored(browser);
        await way.perform(browser, 'maximize');
        await expectMaximized(browser);
        await way.perform(browser, 'maximize');
        await expectRestored(browser);

        await way.perform(browser, 'minimize');
        await expectMinimized(browser);
      });
    });
  }

  for (const way of WAYS) {
    it(`${way.name}: close ends the browser`, async () => {
      await withBrowser(driver(), `close-${way.name}`, async (browser) => {
        await way.perform(browser, 'close');
        // The main window is the last window: closing it ends the process.
        await waitFor('the browser process to end', () => isRunning(browser.process), (running) => !running);
      });
    });
  }
});

describe('window size', { timeout: 60_000 }, () => {
  // Each row asks for a size; the window may not get smaller than the minimum in either direction.
  const REQUESTS = [
    { asked: [500, 300], got: [960, 640] },
    { asked: [700, 800], got: [960, 800] },
    { asked: [1200, 400], got: [1200, 640] },
    { asked: [1000, 700], got: [1000, 700] },
    { asked: [960, 640], got: [960, 640] },
  ];

  it('starts at 1400 × 900 and cannot be made smaller than 960 × 640', async () => {
    await withBrowser(driver(), 'window-size', async ({ session }) => {
      const start = await pageView(session);
      assert.deepEqual([start.innerWidth, start.innerHeight], START_SIZE);
      for (const { asked, got } of REQUESTS) {
        await session.setWindowRect({ width: asked[0]!, height: asked[1]! });
        const view = await waitFor(
          `the window to settle after asking for ${asked.join(' × ')}`,
          () => pageView(session),
          (v) => v.innerWidth === got[0] && v.innerHeight === got[1],
        );
        assert.ok(view.innerWidth >= MIN_SIZE[0]! && view.innerHeight >= MIN_SIZE[1]!);
      }
    });
  });
});
