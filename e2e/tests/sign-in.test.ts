import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { SignInIssuer } from '../../tools/dev-services/src/sign-in-issuer.ts';
import { type Browser, clickElement, closeBrowser, invoke, openBrowser, useDriver } from '../src/harness.ts';
import { ISSUER, screenshotRoot, signIn, storedToken, useAgentService, useKeyring, waitForIdentity } from '../src/sign-in.ts';
import { waitFor } from '../src/wait.ts';

const driver = useDriver();
useKeyring();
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
  useAgentService(() => ({ issuer: new SignInIssuer() }));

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
  useAgentService(() => ({ issuer: new SignInIssuer({ accessTokenTtlSeconds: 20 }) }));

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
