import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { invoke, launchAgain, mainWindow, pageView, recordEvents, recordedEvents, useDriver, withBrowser } from '../src/harness.ts';
import { waitFor } from '../src/wait.ts';
import { activeWindowId, clientWindows } from '../src/x11.ts';

const driver = useDriver();
const DEEP_LINK_EVENT = 'deep-link://new-url';

describe('a second launch', { timeout: 90_000 }, () => {
  it('hands over to the running browser, which comes back from minimized and takes the focus', async () => {
    await withBrowser(driver(), 'second-launch', async (browser) => {
      const { session } = browser;
      assert.deepEqual(await invoke(session, 'window_chrome_action', { action: 'minimize' }), { ok: null });
      await waitFor('the window to be iconified', () => mainWindow(browser), (w) => w.wmState === 'Iconic');

      const second = await launchAgain(driver());
      assert.equal(second.signal, null, `the second launch was killed: ${second.stderr}`);
      assert.equal(second.code, 0, second.stderr);
      assert.ok(second.elapsedMs < 5_000, `the second launch took ${second.elapsedMs} ms`);

      const window = await waitFor(
        'the window to be restored',
        () => mainWindow(browser),
        (w) => w.wmState === 'Normal' && !w.netStates.includes('_NET_WM_STATE_HIDDEN'),
      );
      await waitFor('the page to be visible', () => pageView(session), (v) => v.visibility === 'visible');
      await waitFor('the window to have the focus', () => activeWindowId(), (id) => id === window.id);

      // No second main window, neither in this process nor in another one.
      assert.equal((await session.windowHandles()).length, 1);
      const browserWindows = clientWindows().filter((w) => w.name === 'Orlaya Browser');
      assert.deepEqual(browserWindows.map((w) => w.id), [window.id]);
    });
  });

  // Each row is one later launch with these arguments and the one event the chrome hears.
  const LAUNCHES = [
    { args: ['tbx://maestrel'], payload: ['tbx://maestrel'] },
    { args: ['tamberlyx://settings', 'zolt://maestrel/board'], payload: ['tamberlyx://settings', 'zolt://maestrel/board'] },
    { args: ['tbx:maestrel'], payload: ['tbx:maestrel'] },
  ];

  it('passes its addresses to the running chrome as one deep-link event per launch', async () => {
    await withBrowser(driver(), 'deep-link-event', async ({ session }) => {
      await recordEvents(session, DEEP_LINK_EVENT);
      // A listener that was removed must not hear anything.
      await session.execute(
        `window.__removedHeard = [];
         const unlisten = window.__ORLAYA__.listen(arguments[0], (payload) => window.__removedHeard.push(payload));
         unlisten();`,
        [DEEP_LINK_EVENT],
      );
      const expected: unknown[] = [];
      for (const { args, payload } of LAUNCHES) {
        const launch = await launchAgain(driver(), args);
        assert.equal(launch.code, 0, `launch with ${args.join(' ')}: ${launch.stderr}`);
        expected.push(payload);
        await waitFor(`the event for ${args.join(' ')}`, () => recordedEvents(session, DEEP_LINK_EVENT), (events) => events.length >= expected.length);
      }
      assert.deepEqual(await recordedEvents(session, DEEP_LINK_EVENT), expected);
      assert.deepEqual(await session.execute('return window.__removedHeard'), []);
      // Later batches are events only; the launch addresses stay those of the first start.
      assert.deepEqual(await invoke(session, 'shell.deep_link_current', {}), { ok: [] });
    });
  });
});

describe('a first launch with an address', { timeout: 60_000 }, () => {
  it('keeps the address as the current deep link for the chrome to read', async () => {
    await withBrowser(
      driver(),
      'launch-address',
      async ({ session }) => {
        assert.equal(await session.title(), 'Orlaya Browser');
        assert.deepEqual(await invoke(session, 'shell.deep_link_current', {}), { ok: ['tbx://maestrel'] });
      },
      ['tbx://maestrel'],
    );
  });
});
