import assert from 'node:assert/strict';
import { type ChildProcess, execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { type AgentServiceState, agentServiceState, createAgentService } from '../../tools/dev-services/src/agent-service.ts';
import { ACCOUNT_HEIGHT, ACCOUNT_PITCH, ACCOUNT_TOP } from '../../tools/dev-services/src/login-page.ts';
import { TEST_ACCOUNTS } from '../../tools/dev-services/src/test-accounts.ts';
import { type Browser, OUT_DIR, clickElement, invoke } from './harness.ts';
import { useLoopbackService } from './servers.ts';
import { waitFor } from './wait.ts';
import { clickAt, clientOrigin, clientWindows } from './x11.ts';

// Signing the real browser in as one of the development issuer's test accounts, through its
// sign-in window and the login page, with a keyring of the test's own for the tokens.

export const ISSUER = 'http://127.0.0.1:4610/api/browser-sso';
const SIGN_IN_WINDOW = 'Sign in to Tamberlyx';

export interface IdentityView {
  hydrated: boolean;
  account: string;
  accountTitle: string;
  button: string;
  wallet: string | null;
  dialog: boolean;
}

export function identityView(browser: Browser): Promise<IdentityView> {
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

export function waitForIdentity(browser: Browser, what: string, accept: (view: IdentityView) => boolean): Promise<IdentityView> {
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
export async function pickAccount(browser: Browser, accountId: string, signedIn: (view: IdentityView) => boolean): Promise<IdentityView> {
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
export async function screenshotRoot(browser: Browser, name: string): Promise<string> {
  await browser.session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));', []);
  mkdirSync(OUT_DIR, { recursive: true });
  const path = join(OUT_DIR, `${name}.png`);
  execFileSync('import', ['-silent', '-window', 'root', `PNG24:${path}`], { timeout: 10_000, stdio: ['ignore', 'ignore', 'pipe'] });
  return path;
}

export async function storedToken(browser: Browser): Promise<string> {
  const outcome = await invoke(browser.session, 'secure_get_token');
  assert.ok('ok' in outcome, `secure_get_token failed: ${JSON.stringify(outcome)}`);
  return String(outcome.ok);
}

/** One unlocked keyring for the file's tests, so the chrome can keep its tokens. */
export function useKeyring(): void {
  let keyring: { daemon: ChildProcess; home: string } | undefined;
  before(async () => {
    keyring = await startKeyring();
  });
  after(() => {
    keyring?.daemon.kill('SIGTERM');
    if (keyring !== undefined) rmSync(keyring.home, { recursive: true, force: true });
  });
}

/** The development agent service where the local profile points the chrome, for one suite; answers its state. */
export function useAgentService(state: () => Partial<AgentServiceState>): () => AgentServiceState {
  let full: AgentServiceState | undefined;
  useLoopbackService(4610, () => createAgentService((full = agentServiceState(state()))));
  return () => {
    if (full === undefined) throw new Error('the agent service has not started');
    return full;
  };
}

/** From the guest start-up through the dialog and the sign-in window to the signed-in chrome. */
export async function signIn(browser: Browser, accountId: string, email: string): Promise<IdentityView> {
  const guest = await waitForIdentity(browser, 'start-up as a guest', (v) => v.hydrated);
  assert.deepEqual([guest.account, guest.button, guest.wallet], ['Guest', 'Sign in', null]);
  await clickElement(browser, '.identity-area__button');
  await waitForIdentity(browser, 'the sign-in dialog', (v) => v.dialog);
  await clickElement(browser, '.sign-in-dialog .dialog__button--primary');
  return pickAccount(browser, accountId, (v) => v.account === email);
}
