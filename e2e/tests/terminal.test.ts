import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { SignInIssuer } from '../../tools/dev-services/src/sign-in-issuer.ts';
import { type Browser, clickElement, withBrowser, useDriver } from '../src/harness.ts';
import { screenshotRoot, signIn, useAgentService, useKeyring, waitForIdentity } from '../src/sign-in.ts';
import { waitFor } from '../src/wait.ts';
import { pressKeys, typeText } from '../src/x11.ts';

// The terminal drawer as a user meets it: the gate, the installation of the bundled tool, a real
// shell in the emulator, the Logs view without escape sequences and the end of the session.

const driver = useDriver();
useKeyring();

interface DrawerView {
  open: boolean;
  status: string | null;
  screen: string;
  green: string[];
  footer: string;
  toast: string | null;
}

function drawerView(browser: Browser): Promise<DrawerView> {
  return browser.session.execute<DrawerView>(`
    const drawer = document.querySelector('.terminal-drawer');
    const rows = drawer?.querySelectorAll('.xterm-rows > div') ?? [];
    return {
      open: drawer !== null,
      status: drawer?.querySelector('.terminal-drawer__status')?.textContent ?? null,
      screen: [...rows].map((row) => row.textContent.replace(/\\u00a0/g, ' ').trimEnd()).join('\\n'),
      green: [...(drawer?.querySelectorAll('.xterm-rows .xterm-fg-2') ?? [])].map((s) => s.textContent),
      footer: drawer?.querySelector('.terminal-drawer__footer')?.textContent ?? '',
      toast: document.querySelector('.status-toast')?.textContent ?? null,
    };`);
}

const waitForDrawer = (browser: Browser, what: string, accept: (view: DrawerView) => boolean) =>
  waitFor(what, () => drawerView(browser), accept, { timeoutMs: 30_000 });

async function showView(browser: Browser, label: string): Promise<void> {
  await browser.session.execute(
    `[...document.querySelectorAll('.terminal-drawer__tab')].find((t) => t.textContent === arguments[0]).click()`,
    [label],
  );
}

/** Types a line into the emulator with the real keyboard. */
async function run(browser: Browser, line: string): Promise<void> {
  await clickElement(browser, '.terminal-drawer__emulator');
  typeText(line);
  await pressKeys('Return');
}

describe('the terminal drawer', { timeout: 300_000 }, () => {
  useAgentService(() => ({ issuer: new SignInIssuer() }));

  it('F12 without the cli:terminal capability shows the gate and no drawer', async () => {
    await withBrowser(driver(), 'gate', async (browser) => {
      await waitForIdentity(browser, 'start-up as a guest', (v) => v.hydrated);
      await clickElement(browser, '.content-area');
      await pressKeys('F12');
      const gated = await waitForDrawer(browser, 'the gate message', (v) => v.toast !== null);
      assert.equal(gated.toast, 'Sign in for F12 DevTools — cli:terminal capability required');
      assert.equal(gated.open, false);
    });
  });

  it('installs the tool, runs a real shell, and reports its end', async () => {
    await withBrowser(driver(), 'session', async (browser) => {
      await signIn(browser, 'pro', 'pro@tamberlyx.localhost');
      await clickElement(browser, '.content-area');
      await pressKeys('F12');
      const connected = await waitForDrawer(browser, 'the connected session', (v) => v.footer === 'F12 DevTools — live PTY' && v.screen.includes('$'));
      assert.match(connected.screen, /System shell connected/);
      await showView(browser, 'Deploy');
      const installed = await waitForDrawer(browser, 'the verified tool', (v) => (v.status ?? '').startsWith('CLI 2.1.4 verified at'));
      assert.match(installed.status ?? '', /^CLI 2\.1\.4 verified at \/.*\/Tamberlyx\/cli\/2\.1\.4\/tamberlyx$/);
      await showView(browser, 'Terminal');

      await run(browser, 'echo h""i');
      await waitForDrawer(browser, 'echo', (v) => /^hi$/m.test(v.screen));

      // The session's terminal has the emulator's size, not the 24 by 100 it started with.
      await run(browser, 'stty size');
      const sized = await waitForDrawer(browser, 'the terminal size', (v) => /^\d+ \d+$/m.test(v.screen));
      const [rows, cols] = (/^(\d+) (\d+)$/m.exec(sized.screen) ?? []).slice(1).map(Number);
      assert.equal(rows, sized.screen.split('\n').length);
      assert.notEqual(`${rows} ${cols}`, '24 100');

      await run(browser, "printf '\\033[32mgreen\\033[0m\\n'");
      const green = await waitForDrawer(browser, 'green text', (v) => v.green.includes('green'));
      assert.ok(green.green.includes('green'));

      await run(browser, 'tamberlyx --help');
      await waitForDrawer(browser, 'the installed tool through PATH', (v) => v.screen.includes('Usage: tamberlyx <command>'));

      await run(browser, 'rm -rf /nonexistent-orlaya');
      await waitForDrawer(browser, 'the refusal', (v) => v.screen.includes('[error] Command blocked by Tamberlyx sandbox policy'));

      await run(browser, 'top');
      await waitForDrawer(browser, 'top', (v) => /load average/.test(v.screen));
      await screenshotRoot(browser, 'terminal-top');
      await clickElement(browser, '.terminal-drawer__emulator');
      typeText('q');

      await showView(browser, 'Logs');
      const logs = await browser.session.execute<string>("return document.querySelector('[data-testid=terminal-logs]').textContent");
      assert.match(logs, /\n\r?green\r?\n/);
      assert.ok(!logs.includes('\x1b[32m'));
      await showView(browser, 'Terminal');

      await run(browser, 'exit');
      const ended = await waitForDrawer(browser, 'the end of the session', (v) => v.screen.includes('[session ended]'));
      assert.equal(ended.footer, 'F12 DevTools — unavailable');
      assert.equal(ended.open, true);
    });
  });
});
