import assert from 'node:assert/strict';
import { type ChildProcess, execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import type { Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { createAgentService } from '../../tools/dev-services/src/agent-service.ts';
import { SignInIssuer } from '../../tools/dev-services/src/sign-in-issuer.ts';
import { ACCOUNT_HEIGHT, ACCOUNT_PITCH, ACCOUNT_TOP } from '../../tools/dev-services/src/login-page.ts';
import { TEST_ACCOUNTS } from '../../tools/dev-services/src/test-accounts.ts';
import { type Browser, OUT_DIR, clickElement, closeBrowser, invoke, openBrowser, useDriver } from '../src/harness.ts';
import { waitFor } from '../src/wait.ts';
import { clickAt, clientOrigin, clientWindows } from '../src/x11.ts';

const driver = useDriver();
const ISSUER = 'http://127.0.0.1:4610/api/browser-sso';
const SIGN_IN_WINDOW = 'Sign in to Tamberlyx';

interface IdentityView {
  hydrated: boolean;
  account: string;
  accountTitle: string;
  button: string;
  wallet: string | null;
  dialog: boolean;
}

function identityView(browser: Browser): Promise<IdentityView> {
  return browser.session.execute<IdentityView>(`
    const area = document.querySelector('.identity-area');
    return {
      hydrated: document.documentElement.dataset.hydrated === 'true',
      account: area?.querySelector('.identity-area__account')?.textContent ?? '',
      accountTitle: area?.querySelector('.identity-area__account')?.getAttribute('title') ?? '',
      button: area?.querySelector('.identity-area__button')?.textContent ?? '',
      wallet: area?.querySelector('.identity-area__wallet')?.textContent ?? null,
      dialog: document.querySelector('.sign-in-dialog') !== null,
    };`);
}

function waitForIdentity(browser: Browser, what: string, accept: (view: IdentityView) => boolean): Promise<IdentityView> {
  return waitFor(what, () => identityView(browser), accept, { timeoutMs: 20_000 });
}

/** The credential store the browser keeps its tokens in: a keyring daemon of this test's own, unlocked. */
async function startKeyring(): Promise<{ daemon: ChildProcess; home: string }> {
  const home = mkdtempSync(join(tmpdir(), 'orlaya-e2e-keyring-'));
  for (const dir of ['data', 'config', 'cache', 'run']) mkdirSync(join(home, dir), { mode: 0o700 });
  const daemon = spawn('gnome-keyring-daemon', ['--foreground', '--replace', '--unlock', '--components=secrets'], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'), XDG_CACHE_HOME: join(home, 'cache'), XDG_RUNTIME_DIR: join(home, 'run') },
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  daemon.stdin?.end('test');
  await waitFor(
    'the keyring daemon on the session bus',
    () =>
      execFileSync('dbus-send', ['--session', '--print-reply=literal', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], {
        encoding: 'utf8',
        timeout: 5_000,
      }),
    (reply) => reply.includes('true'),
  );
  return { daemon, home };
}

function signInWindow() {
  // A window closing while the list is read makes the look-up fail; the next read is consistent.
  for (let attempt = 1; ; attempt++) {
    try {
      return clientWindows().find((w) => w.name === SIGN_IN_WINDOW) ?? null;
    } catch (error) {
      if (attempt >= 3) throw error;
    }
  }
}

/**
 * Picks a test account on the issuer's login page with the real pointer. The page may still be
 * loading when the window appears, so a click that changed nothing is repeated while the window
 * is still open (it closes itself once the issuer redirects back).
 */
async function pickAccount(browser: Browser, accountId: string, signedIn: (view: IdentityView) => boolean): Promise<IdentityView> {
  const index = TEST_ACCOUNTS.findIndex((a) => a.id === accountId);
  assert.ok(index >= 0, `no test account ${accountId}`);
  await waitFor('the sign-in window', signInWindow, (w) => w !== null, { timeoutMs: 20_000 });
  for (let attempt = 1; ; attempt++) {
    const open = signInWindow();
    if (open === null) break;
    const origin = clientOrigin(open.id);
    await clickAt(origin.x + 24 + 220, origin.y + ACCOUNT_TOP + index * ACCOUNT_PITCH + ACCOUNT_HEIGHT / 2);
    try {
      await waitFor('the sign-in window to close', signInWindow, (w) => w === null, { timeoutMs: 4_000 });
      break;
    } catch (error) {
      if (attempt >= 5) throw error;
    }
  }
  return waitForIdentity(browser, `the chrome signed in as ${accountId}`, signedIn);
}

/** What the X server shows, once the page has drawn its latest state. */
async function screenshotRoot(browser: Browser, name: string): Promise<string> {
  await browser.session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));', []);
  mkdirSync(OUT_DIR, { recursive: true });
  const path = join(OUT_DIR, `${name}.png`);
  execFileSync('import', ['-silent', '-window', 'root', `PNG24:${path}`], { timeout: 10_000, stdio: ['ignore', 'ignore', 'pipe'] });
  return path;
}

async function storedToken(browser: Browser): Promise<string> {
  const outcome = await invoke(browser.session, 'secure_get_token');
  assert.ok('ok' in outcome, `secure_get_token failed: ${JSON.stringify(outcome)}`);
  return String(outcome.ok);
}

let keyring: { daemon: ChildProcess; home: string } | undefined;
before(async () => {
  keyring = await startKeyring();
});
after(() => {
  keyring?.daemon.kill('SIGTERM');
  if (keyring !== undefined) rmSync(keyring.home, { recursive: true, force: true });
});

/** The development agent service with its issuer, where the local profile points the chrome, for one suite. */
function useAgentService(issuer: () => SignInIssuer): void {
  let agent: Server | undefined;
  before(async () => {
    const server = createAgentService({ issuer: issuer() });
    agent = server;
    await new Promise<void>((resolve, reject) => {
      server.once('error', reject);
      server.listen(4610, '127.0.0.1', resolve);
    });
  });
  after(async () => {
    agent?.closeAllConnections();
    await new Promise((resolve) => agent?.close(resolve) ?? resolve(undefined));
  });
}

/** From the guest start-up through the dialog and the sign-in window to the signed-in chrome. */
async function signIn(browser: Browser, accountId: string, email: string): Promise<IdentityView> {
  const guest = await waitForIdentity(browser, 'start-up as a guest', (v) => v.hydrated);
  assert.deepEqual([guest.account, guest.button, guest.wallet], ['Guest', 'Sign in', null]);
  await clickElement(browser, '.identity-area__button');
  await waitForIdentity(browser, 'the sign-in dialog', (v) => v.dialog);
  await clickElement(browser, '.sign-in-dialog .dialog__button--primary');
  return pickAccount(browser, accountId, (v) => v.account === email);
}

async function signOutAndCheckRevoked(browser: Browser): Promise<void> {
  const token = JSON.parse(await storedToken(browser)) as { accessToken: string };
  await clickElement(browser, '.identity-area__button');
  const out = await waitForIdentity(browser, 'sign-out', (v) => v.account === 'Guest');
  assert.deepEqual([out.button, out.wallet], ['Sign in', null]);
  assert.equal(await storedToken(browser), '');
  // Sign-out revoked the session at the issuer, so the last access token no longer verifies.
  await waitFor(
    'the revoked session to be refused',
    async () => (await fetch(`${ISSUER}/me`, { headers: { Authorization: `Bearer ${token.accessToken}` } })).status,
    (status) => status === 401,
  );
}

describe('signing in', { timeout: 240_000 }, () => {
  useAgentService(() => new SignInIssuer());

  it('signs in through the sign-in window, stays signed in after a restart and signs out', async () => {
    const email = 'pro@tamberlyx.localhost';
    let browser = await openBrowser(driver());
    try {
      const signedIn = await signIn(browser, 'pro', email);
      assert.equal(signedIn.accountTitle, `${email} · Pro`);
      assert.equal(signedIn.button, 'Sign out');
      assert.equal(signedIn.dialog, false);
      const withWallet = await waitForIdentity(browser, 'the wallet balance', (v) => v.wallet !== null && !v.wallet.includes('…'));
      assert.match(withWallet.wallet ?? '', /^QK \d+\.\d\d \S+/);
      await screenshotRoot(browser, 'sign-in-identity-area');

      // The tokens are in the credential store, and neither they nor the code are in the stored tabs.
      const token = JSON.parse(await storedToken(browser)) as { accessToken: string; refreshToken: string };
      assert.match(token.accessToken, /^ey/);
      const tabs = await invoke(browser.session, 'load_tabs');
      assert.ok(!JSON.stringify(tabs).includes('code=') && !JSON.stringify(tabs).includes(token.accessToken));
    } finally {
      await closeBrowser(browser);
    }

    browser = await openBrowser(driver());
    try {
      // A new window has new session storage: only the credential store can have kept the sign-in.
      const restored = await waitForIdentity(browser, 'the sign-in restored after a restart', (v) => v.hydrated && v.account === email);
      assert.equal(restored.button, 'Sign out');
      await signOutAndCheckRevoked(browser);
    } finally {
      await closeBrowser(browser);
    }
  });
});

describe('signing in with access tokens that are always due for renewal', { timeout: 240_000 }, () => {
  // Shorter than the renewal margin: every use renews, and the issuer retires each refresh token
  // it has answered, so one renewal sent twice with the same token would end the session.
  useAgentService(() => new SignInIssuer({ accessTokenTtlSeconds: 20 }));

  it('renews through the issuer before use, also at start-up, and stays signed in', async () => {
    const email = 'enterprise@tamberlyx.localhost';
    let browser = await openBrowser(driver());
    let earlier: { refreshToken: string };
    try {
      const signedIn = await signIn(browser, 'enterprise', email);
      assert.equal(signedIn.accountTitle, `${email} · Enterprise`);
      await waitForIdentity(browser, 'the wallet read with a renewed token', (v) => v.wallet !== null && !v.wallet.includes('…'));
      earlier = JSON.parse(await storedToken(browser)) as { refreshToken: string };
    } finally {
      await closeBrowser(browser);
    }

    browser = await openBrowser(driver());
    try {
      await waitForIdentity(browser, 'the sign-in restored after a restart', (v) => v.hydrated && v.account === email);
      const renewed = JSON.parse(await storedToken(browser)) as { refreshToken: string; tokenType: string };
      assert.notEqual(renewed.refreshToken, earlier.refreshToken);
      assert.equal(renewed.tokenType, 'Bearer');
      await signOutAndCheckRevoked(browser);
    } finally {
      await closeBrowser(browser);
    }
  });
});
