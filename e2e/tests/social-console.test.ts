import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { describe, it } from 'node:test';
import { type Browser, OUT_DIR, invoke, saveScreenshot, useDriver, withBrowser } from '../src/harness.ts';
import type { JsonValue } from '../src/webdriver.ts';
import type { Session } from '../src/webdriver.ts';
import { useLoopbackService } from '../src/servers.ts';
import { waitFor } from '../src/wait.ts';
import { join } from 'node:path';
import { activeWindowId, captureWindow, clickAt, clientOrigin, windowsOf } from '../src/x11.ts';
import { addPublication, createPlanningService, planningState } from '../../tools/dev-services/src/planning-service.ts';

const driver = useDriver();

const PLATFORM_TEXT = 'Native publishing requires the Windows build. Use Maestrel with Corvane on this system.';

/** The computed styles the console's style sheet promises, read in the console itself. */
const STYLES: Array<[string, string, string]> = [
  ['main', 'max-width', '720px'],
  ['main', 'padding-top', '24px'],
  ['h1', 'font-size', '32px'],
  ['h2', 'font-size', '19px'],
  ['.eyebrow', 'color', 'rgb(105, 224, 250)'],
  ['.eyebrow', 'font-size', '12px'],
  ['section', 'border-top-color', 'rgb(43, 58, 84)'],
  ['section', 'border-top-left-radius', '12px'],
  ['section', 'padding-left', '20px'],
  ['section', 'margin-top', '18px'],
  ['section', 'background-color', 'rgb(17, 28, 48)'],
  ['button', 'border-top-color', 'rgb(65, 87, 120)'],
  ['button', 'border-top-left-radius', '7px'],
  ['button', 'padding-top', '9px'],
  ['button', 'padding-left', '12px'],
  ['button', 'background-color', 'rgb(24, 41, 67)'],
  ['button', 'color', 'rgb(244, 246, 255)'],
  ['#run', 'opacity', '0.45'],
  ['#account-window', 'background-color', 'rgb(24, 41, 67)'],
  ['body', 'color', 'rgb(232, 237, 255)'],
  ['html', 'background-color', 'rgb(8, 14, 28)'],
  ['#status', 'border-left-width', '3px'],
  ['#status', 'background-color', 'rgb(17, 28, 48)'],
];

async function computedStyles(session: Session): Promise<string[]> {
  return session.execute<string[]>(
    `return arguments[0].map(([css, property]) => getComputedStyle(document.querySelector(css)).getPropertyValue(property));`,
    [STYLES.map(([css, property]) => [css, property])],
  );
}

/** Clicks an element of the console with the real pointer, as a person would. */
async function clickInConsole(session: Session, windowId: string, css: string): Promise<void> {
  const point = await session.execute<{ x: number; y: number; scale: number }>(
    `const found = document.querySelector(arguments[0]);
     found.scrollIntoView({ block: 'center' });
     const r = found.getBoundingClientRect();
     return { x: r.left + r.width / 2, y: r.top + r.height / 2, scale: devicePixelRatio };`,
    [css],
  );
  const origin = clientOrigin(windowId);
  await clickAt(origin.x + Math.round(point.x * point.scale), origin.y + Math.round(point.y * point.scale));
}

/** The console's top-level X window, found by its title. */
function consoleWindow(browser: Browser): string {
  const found = windowsOf(browser.pid).find((window) => window.name.endsWith(' · Social automation'));
  assert.ok(found, 'the console has an X window');
  return found.id;
}

/** Opens the console from the main window and drives it from now on; answers the main window's handle. */
async function switchToConsole(session: Session): Promise<string> {
  const main = await session.windowHandle();
  assert.deepEqual(await invoke(session, 'open_social_console', {}), { ok: null });
  const handles = await waitFor('the console window', () => session.windowHandles(), (all) => all.length === 2);
  await session.switchToWindow(handles.find((handle) => handle !== main)!);
  return main;
}

describe('the social console', { timeout: 120_000 }, () => {
  it('opens once as a window of its own that a WebDriver client can drive', async () => {
    await withBrowser(driver(), 'social-console', async (browser) => {
      const { session } = browser;
      const main = await session.windowHandle();
      assert.deepEqual(await invoke(session, 'social_host', { action: 'info' }), {
        error: 'Only the packaged social console can use the local publisher.',
      });
      assert.deepEqual(await invoke(session, 'open_social_console', {}), { ok: null });
      const handles = await waitFor('the console window', () => session.windowHandles(), (all) => all.length === 2);
      assert.deepEqual(await invoke(session, 'open_social_console', {}), { ok: null });
      assert.equal((await session.windowHandles()).length, 2);

      await session.switchToWindow(handles.find((handle) => handle !== main)!);
      await waitFor('the console page', () => session.title(), (title) => title === 'Social automation');
      assert.equal(await session.currentUrl(), 'orlaya://localhost/social/index.html');
      const status = await session.findElement('#status');
      await waitFor('the status line', () => status.text(), (text) => text.length > 0);
      assert.equal(await status.text(), PLATFORM_TEXT);
      const info = await invoke(session, 'social_host', { action: 'info' });
      assert.deepEqual(info, {
        ok: { product: 'Orlaya Browser', version: '0.1.23', supported: false, adapterVersion: '0.2.25', platform: 'linux' },
      });
      await session.switchToWindow(main);
    });
  });

  it('shows an unpaired console with a disabled run, refuses pairing without Maestrel, and a second open focuses it', async () => {
    await withBrowser(driver(), 'social-console-page', async (browser) => {
      const { session } = browser;
      const main = await switchToConsole(session);
      const status = await session.findElement('#status');
      await waitFor('the platform message', () => status.text(), (text) => text === PLATFORM_TEXT);

      assert.equal(await (await session.findElement('#pair-state')).text(), 'Not paired');
      assert.equal(await (await session.findElement('#product')).text(), 'Orlaya Browser 0.1.23');
      assert.equal(await session.execute<boolean>('return document.getElementById("run").disabled;'), true);
      assert.equal(await status.attribute('role'), 'status');
      assert.deepEqual(
        await computedStyles(session),
        STYLES.map(([, , value]) => value),
      );
      // What the desktop shows of the console once it has painted what the page now holds.
      await session.executeAsync<null>('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](null)));');
      await saveScreenshot(session, 'social-console');
      captureWindow(consoleWindow(browser), join(OUT_DIR, 'social-console-window.png'));

      const consoleId = consoleWindow(browser);
      await clickInConsole(session, consoleId, '#pair');
      await waitFor('the pairing refusal', () => status.text(), (text) => text === 'Open Maestrel here and sign in on Social connections first.');
      assert.equal(await status.attribute('role'), 'alert');
      assert.equal(
        await session.execute<string>('return getComputedStyle(document.getElementById("status")).borderLeftColor;'),
        'rgb(255, 186, 122)',
      );
      await session.execute('document.getElementById("status").scrollIntoView({ block: "end" });');
      await saveScreenshot(session, 'social-console-refused');

      // Focus goes back to the main window; opening again must bring the same console forward.
      const mainId = windowsOf(browser.pid).find((window) => window.id !== consoleId)!.id;
      execFileSync('xdotool', ['windowactivate', '--sync', String(Number.parseInt(mainId, 16))], { timeout: 5_000 });
      await waitFor('the main window active', async () => activeWindowId(), (id) => id !== null && Number.parseInt(id, 16) === Number.parseInt(mainId, 16));
      await session.switchToWindow(main);
      assert.deepEqual(await invoke(session, 'open_social_console', {}), { ok: null });
      await waitFor('the console active', async () => activeWindowId(), (id) => id !== null && Number.parseInt(id, 16) === Number.parseInt(consoleId, 16));
      assert.equal((await session.windowHandles()).length, 2);
    });
  });

  describe('with a pairing stored and a publication queued in the planning service', () => {
    const planning = planningState();
    // Where the development profile points the console.
    useLoopbackService(4620, () => createPlanningService(planning));

    it('leaves the job untouched: nothing here switches the runner on, and the console says why', async () => {
      planning.devices.set('device-token', 'device-1');
      const job = addPublication(planning, { platform: 'instagram', identity: 'tester' });
      await withBrowser(driver(), 'social-console-queued', async (browser) => {
        const { session } = browser;
        await switchToConsole(session);
        const status = await session.findElement('#status');
        await waitFor('the platform message', () => status.text(), (text) => text === PLATFORM_TEXT);
        assert.deepEqual(await invoke(session, 'social_host', { action: 'storage_set', data: { pairing: { device_id: 'device-1', token: 'device-token' } } }), { ok: null });
        // Two refreshes after the pairing was stored: the page has seen it, and had every chance to act.
        const pairState = await session.findElement('#pair-state');
        await waitFor('the pairing on the page', () => pairState.text(), (text) => text === 'Paired with Maestrel');
        await session.execute('document.getElementById("pair-state").textContent = "";');
        await waitFor('the next refresh', () => pairState.text(), (text) => text === 'Paired with Maestrel');
        assert.equal(await session.execute<boolean>('return document.getElementById("run").disabled;'), true);
        assert.equal(await status.text(), PLATFORM_TEXT);
        assert.equal(planning.polls.length, 0, 'the console never polled');
        assert.deepEqual(
          planning.publications.map((queued) => [queued.id, queued.status]),
          [[job.id, 'queued']],
        );
        assert.deepEqual(planning.progress, []);
      });
    });

    it('the worker, through the native relay, takes a draft, applies a cleanup and forgets a revoked pairing', async () => {
      planning.devices.set('relay-token', 'relay-device');
      planning.drafts.push({ id: 'draft-1', platform: 'instagram', content: 'Approved words' });
      await withBrowser(driver(), 'social-console-relay', async (browser) => {
        const { session } = browser;
        await switchToConsole(session);
        await waitFor('the console page', () => session.execute<boolean>('return typeof window.__orlayaConsolePoll === "function"'), Boolean);
        assert.deepEqual(await invoke(session, 'social_host', { action: 'storage_set', data: { pairing: { device_id: 'relay-device', token: 'relay-token' } } }), {
          ok: null,
        });
        const poll = () => session.executeAsync<null>('window.__orlayaConsolePoll().then(() => arguments[0](null));');
        const stored = async (key: string): Promise<JsonValue | undefined> => {
          const answer = (await invoke(session, 'social_host', { action: 'storage_get' })) as { ok: Record<string, JsonValue> };
          return answer.ok[key];
        };

        await poll();
        assert.deepEqual(
          ((await stored('inbox')) as Array<Record<string, JsonValue>>).map((entry) => [entry['id'], entry['content'], typeof entry['received_at']]),
          [['draft-1', 'Approved words', 'number']],
        );
        assert.deepEqual(planning.results, [{ draft: 'draft-1', body: { status: 'ready_for_review' } }]);

        planning.cleanups.push({ id: 'cleanup-1', inbox_ids: ['draft-1'], publication_ids: [] });
        await poll();
        assert.deepEqual(await stored('inbox'), []);
        assert.deepEqual(planning.acknowledged, ['cleanup-1']);

        planning.devices.delete('relay-token');
        await poll();
        assert.equal(await stored('pairing'), undefined);
        const pairState = await session.findElement('#pair-state');
        await waitFor('the page to show it', () => pairState.text(), (text) => text === 'Not paired');
      });
    });
  });
});
