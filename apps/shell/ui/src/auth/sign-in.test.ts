import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDeepLinkHandler } from '../chrome/deep-links';
import { connectNativeEvents } from '../chrome/native-events';
import type { DeploymentConfig } from '../config/deployment';
import { type FakeHandler, installFakeBridge, removeFakeBridge } from '../shell/fake-bridge';
import { createChromeStore } from '../state/chrome-store';
import { createPanelStore } from '../state/panel-store';
import { STATE_KEY, VERIFIER_KEY, createAuthSession } from './auth-session';
import { TEST_ISSUER, createFakeIssuer, jwtWith } from './fake-issuer';
import { challengeFor, signInConfig } from './pkce';
import { SESSION_FALLBACK_KEY } from './token-keys';

const config: DeploymentConfig = {
  ecosystemDomain: 'tamberlyx.example',
  values: {
    OIDC_ISSUER: `${TEST_ISSUER}/`,
    OIDC_CLIENT_ID: 'tamberlyx-browser',
    OIDC_REDIRECT_URI: 'tamberlyx://auth/callback',
    OIDC_SCOPE: 'openid profile email',
    KESTRUM_URL: 'https://kestrum.tamberlyx.example',
  },
};

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** The shell's sign-in, credential-store and persistence commands, in memory. */
function shell(overrides: Record<string, FakeHandler> = {}) {
  const secrets = { token: null as string | null };
  const files: Record<string, unknown> = {};
  let tabs: unknown = [];
  const fake = installFakeBridge({
    secure_store_token: (a) => {
      secrets.token = (a as { token: string }).token;
      return null;
    },
    secure_get_token: () => secrets.token ?? '',
    secure_delete_token: () => {
      secrets.token = null;
      return null;
    },
    auth_has_token: () => (secrets.token ?? '') !== '',
    start_oidc_login: () => null,
    cancel_oidc_login: () => null,
    load_store: (a) => files[(a as { name: string }).name] ?? null,
    save_store: (a) => {
      const { name, data } = a as { name: string; data: unknown };
      files[name] = data;
      return null;
    },
    load_tabs: () => tabs,
    save_tabs: (a) => {
      tabs = (a as { tabs: unknown }).tabs;
      return null;
    },
    get_build_info: () => ({ channel: 'public', version: '0.1.23', features: ['public'] }),
    set_block_trackers: () => null,
    destroy_all_tab_webviews: () => null,
    normalize_navigation: (a) => ({ type: 'web', url: (a as { input: string }).input }),
    ...overrides,
  });
  return { fake, secrets, files, tabs: () => tabs };
}

function setup(issuerOptions: Parameters<typeof createFakeIssuer>[0] = {}) {
  const env = shell();
  const issuer = createFakeIssuer(issuerOptions);
  const auth = createAuthSession({ config: signInConfig(config), fetch: issuer.fetch, now: issuerOptions.now ?? Date.now });
  const panels = createPanelStore();
  const store = createChromeStore({ config, panels, auth });
  return { ...env, issuer, auth, panels, store };
}

/** Starts a sign-in and answers it the way the issuer would redirect back. */
async function startSignIn(s: ReturnType<typeof setup>) {
  await s.store.getState().loginWithOidc();
  const started = s.fake.calls.find((c) => c.name === 'start_oidc_login')!.args as { authUrl: string; redirectUri: string };
  const state = new URL(started.authUrl).searchParams.get('state')!;
  const code = await s.issuer.codeFor(sessionStorage.getItem(VERIFIER_KEY)!);
  return { started, state, code };
}

const tokenRequests = (s: ReturnType<typeof setup>, grant: string) => s.issuer.requests.filter((r) => r.path === '/token' && r.form['grant_type'] === grant);

beforeEach(() => {
  sessionStorage.clear();
  localStorage.clear();
});

afterEach(() => {
  removeFakeBridge();
  vi.useRealTimers();
});

describe('starting sign-in', () => {
  // Digests worked out independently of this code.
  it.each([
    ['x', 'LXEWQrcmsEQBYnyp-6wy9chTD7GQPMTbAiWHF5IaSIE'],
    ['dev-verifier-0123456789abcdefghijklmnopqrstuv', 'QkJ9BsCZOLMLLYhLUav2W-EroQDuyRZQtA14GZ-JbJo'],
  ])('the S256 challenge of %s is unpadded base64url', async (verifier, challenge) => {
    expect(await challengeFor(verifier)).toBe(challenge);
  });

  it('opens the sign-in window on the authorisation address with the parameters in order and an S256 challenge of the kept verifier', async () => {
    const s = setup();
    const { started, state } = await startSignIn(s);
    expect(started.redirectUri).toBe('tamberlyx://auth/callback');
    const url = new URL(started.authUrl);
    expect(`${url.origin}${url.pathname}`).toBe(`${TEST_ISSUER}/authorize`);
    expect([...url.searchParams.keys()]).toEqual(['client_id', 'response_type', 'redirect_uri', 'scope', 'state', 'code_challenge', 'code_challenge_method']);
    expect(url.searchParams.get('scope')).toBe('openid profile email');
    expect(url.searchParams.get('code_challenge_method')).toBe('S256');
    const verifier = sessionStorage.getItem(VERIFIER_KEY)!;
    expect(verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(state).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(state).not.toBe(verifier);
    expect(sessionStorage.getItem(STATE_KEY)).toBe(state);
    expect(url.searchParams.get('code_challenge')).toBe(await challengeFor(verifier));
    expect(s.store.getState().statusMessage).toBe('Complete sign-in in the Tamberlyx login window…');
  });

  it('outside the shell opens the address in a browser window instead', async () => {
    const opened: string[] = [];
    const auth = createAuthSession({ config: signInConfig(config), openWindow: (a) => opened.push(a) });
    await auth.startLogin();
    expect(opened).toHaveLength(1);
    expect(opened[0]).toMatch(new RegExp(`^${TEST_ISSUER}/authorize\\?client_id=tamberlyx-browser&`));
  });
});

describe('completing sign-in', () => {
  it('exchanges the code, verifies, stores the tokens and the session, and shows the identity', async () => {
    const s = setup();
    s.panels.getState().setLoginOpen(true);
    const { state, code } = await startSignIn(s);
    await s.store.getState().handleOidcCallback({ code, state, error: null, errorDescription: null });

    const [exchange] = tokenRequests(s, 'authorization_code');
    expect(exchange!.form).toMatchObject({ client_id: 'tamberlyx-browser', code, redirect_uri: 'tamberlyx://auth/callback' });
    expect(s.issuer.requests.find((r) => r.path === '/me')?.auth).toMatch(/^Bearer ey/);
    const stored = JSON.parse(s.secrets.token!) as Record<string, unknown>;
    expect(Object.keys(stored)).toEqual(['accessToken', 'refreshToken', 'expiresIn', 'tokenType']);
    expect(sessionStorage.getItem(SESSION_FALLBACK_KEY)).toBe(s.secrets.token);
    expect(s.files['session']).toEqual({ loggedIn: true, email: 'pro@tamberlyx.example', sub: 'u-1', capabilities: ['browse:basic', 'ai:omni', 'wallet:read'], authMethod: 'oidc' });
    expect(s.store.getState().identity).toMatchObject({ email: 'pro@tamberlyx.example', loggedIn: true, roles: ['signed_in'] });
    expect(s.store.getState().statusMessage).toBe('Signed in via Tamberlyx SSO');
    expect(s.panels.getState().loginOpen).toBe(false);
    expect(sessionStorage.getItem(VERIFIER_KEY)).toBeNull();
    expect(sessionStorage.getItem(STATE_KEY)).toBeNull();
    expect(s.fake.calls.some((c) => c.name === 'cancel_oidc_login')).toBe(true);
  });

  it('the same callback as native event and as deep link is exchanged once', async () => {
    const s = setup();
    const { state, code } = await startSignIn(s);
    s.panels.getState().setLoginOpen(true);
    const stop = connectNativeEvents({ chrome: s.store, panels: s.panels, openDeepLink: vi.fn(), tabNavigated: vi.fn() });
    const deepLink = createDeepLinkHandler({ openTamberlyx: vi.fn(), handleOidcCallback: (c) => s.store.getState().handleOidcCallback(c) });

    s.fake.emit('tamberlyx-oidc-callback', { code, state, error: null, errorDescription: null });
    await deepLink(`tamberlyx://auth/callback?code=${code}&state=${state}`);
    await settle();

    expect(tokenRequests(s, 'authorization_code')).toHaveLength(1);
    expect(s.store.getState().identity?.loggedIn).toBe(true);
    expect(s.panels.getState().loginOpen).toBe(false);
    stop();
  });

  const failures: Array<{ case: string; callback?: (c: { code: string; state: string }) => Record<string, string | null>; prepare?: (s: ReturnType<typeof setup>) => void; message: string }> = [
    { case: 'a different state', callback: ({ code }) => ({ code, state: 'forged' }), message: 'OIDC state mismatch — possible CSRF' },
    { case: 'no state', callback: ({ code }) => ({ code, state: null }), message: 'OIDC state mismatch — possible CSRF' },
    { case: 'no code', callback: ({ state }) => ({ code: null, state }), message: 'OIDC callback missing authorization code' },
    { case: 'a lost verifier', prepare: () => sessionStorage.removeItem(VERIFIER_KEY), message: 'Missing PKCE verifier — restart login' },
    { case: 'an error with a description', callback: () => ({ code: null, state: null, error: 'access_denied', errorDescription: 'User cancelled' }), message: 'User cancelled' },
    { case: 'an error alone', callback: () => ({ code: null, state: null, error: 'access_denied' }), message: 'access_denied' },
    { case: 'a code the issuer refuses', callback: ({ state }) => ({ code: 'stolen', state }), message: 'Token exchange failed (400): {"error":"invalid_grant"}' },
    {
      case: 'a failed exchange with a long page',
      prepare: (s) => s.issuer.next.set('/token', () => new Response(`<html>\n\n  ${'x'.repeat(300)}</html>`, { status: 502 })),
      message: `Token exchange failed (502): <html> ${'x'.repeat(300)}`.slice(0, 'Token exchange failed (502): '.length + 240),
    },
    { case: 'verification refused', prepare: (s) => s.issuer.next.set('/me', () => new Response('{}', { status: 403 })), message: 'Session verification failed (403)' },
    { case: 'verification without a user', prepare: (s) => s.issuer.next.set('/me', () => new Response('{"success":true,"user":{}}')), message: 'Session verification returned no user' },
  ];

  it.each(failures)('$case fails with its text, forgets the pending sign-in and keeps the stored tokens', async ({ callback, prepare, message }) => {
    const s = setup();
    s.secrets.token = '{"accessToken":"earlier"}';
    const pending = await startSignIn(s);
    prepare?.(s);
    const given = { code: pending.code, state: pending.state, error: null, errorDescription: null, ...callback?.(pending) };
    await expect(s.store.getState().handleOidcCallback(given)).rejects.toThrow(message);
    expect(s.store.getState().statusMessage).toBe(message);
    expect(s.secrets.token).toBe('{"accessToken":"earlier"}');
    expect(sessionStorage.getItem(VERIFIER_KEY)).toBeNull();
    expect(sessionStorage.getItem(STATE_KEY)).toBeNull();
    expect(s.fake.calls.some((c) => c.name === 'cancel_oidc_login')).toBe(true);
    expect(s.files['session']).toBeUndefined();
  });

  it('no sign-in code or token reaches the stored tabs, the history or the session record', async () => {
    const s = setup();
    await s.store.getState().init();
    const { state, code } = await startSignIn(s);
    const deepLink = createDeepLinkHandler({ openTamberlyx: (a) => s.store.getState().openTamberlyx(a), handleOidcCallback: (c) => s.store.getState().handleOidcCallback(c) });
    await deepLink(`tamberlyx://auth/callback?code=${code}&state=${state}`);
    await s.store.getState().addTab();
    await s.store.getState().navigateActive('https://example.org/');

    const token = JSON.parse(s.secrets.token!) as { accessToken: string; refreshToken: string };
    const written = s.fake.calls.filter((c) => c.name === 'save_tabs' || c.name === 'save_store');
    const persisted = JSON.stringify([s.tabs(), s.files, { ...localStorage }, written]);
    for (const secret of [code, state, token.accessToken, token.refreshToken]) expect(persisted).not.toContain(secret);
  });
});

describe('current tokens and renewal', () => {
  const stored = (lifetimeSeconds: number, refreshToken: string | null = 'refresh-0') =>
    JSON.stringify({ accessToken: jwtWith({ exp: Math.floor(Date.now() / 1000) + lifetimeSeconds }), ...(refreshToken === null ? {} : { refreshToken }) });

  it.each([
    { case: '20 s left', lifetime: 20, renewed: true },
    { case: 'already expired', lifetime: -60, renewed: true },
    { case: '60 s left', lifetime: 60, renewed: false },
  ])('a token with $case is renewed before use: $renewed', async ({ lifetime, renewed }) => {
    const s = setup();
    s.secrets.token = stored(lifetime);
    const tokens = await s.store.getState().currentTokens();
    expect(tokenRequests(s, 'refresh_token')).toHaveLength(renewed ? 1 : 0);
    if (renewed) {
      expect(tokenRequests(s, 'refresh_token')[0]!.form).toEqual({ grant_type: 'refresh_token', client_id: 'tamberlyx-browser', refresh_token: 'refresh-0' });
      expect(tokens).toMatchObject({ refreshToken: expect.stringMatching(/^refresh-\d+$/), tokenType: 'Bearer' });
      expect(JSON.parse(s.secrets.token!)).toEqual(tokens);
    } else {
      expect(s.secrets.token).toBe(stored(lifetime));
    }
  });

  it('callers during one renewal share it', async () => {
    const s = setup();
    s.secrets.token = stored(5);
    const [a, b] = await Promise.all([s.store.getState().currentTokens(), s.store.getState().currentTokens()]);
    expect(a).toBe(b);
    expect(tokenRequests(s, 'refresh_token')).toHaveLength(1);
  });

  it.each([
    { case: '400 invalid_grant', status: 400, body: { error: 'invalid_grant' } },
    { case: '401 invalid_client', status: 401, body: { error: 'invalid_client' } },
  ])('a refused renewal ($case) signs out silently', async ({ status, body }) => {
    const s = setup();
    s.store.setState({ identity: { sub: 'u-1', email: 'pro@tamberlyx.example', roles: [], capabilities: ['wallet:read'], loggedIn: true } });
    s.files['session'] = { loggedIn: true, email: 'pro@tamberlyx.example', capabilities: [], authMethod: 'oidc' };
    s.secrets.token = stored(5);
    sessionStorage.setItem(SESSION_FALLBACK_KEY, s.secrets.token);
    s.issuer.next.set('/token', () => new Response(JSON.stringify(body), { status }));
    const warn = vi.spyOn(console, 'warn');
    expect(await s.store.getState().currentTokens()).toBeNull();
    expect(s.secrets.token).toBeNull();
    expect(sessionStorage.getItem(SESSION_FALLBACK_KEY)).toBeNull();
    expect(s.store.getState().statusMessage).toBeNull();
    expect(warn).not.toHaveBeenCalled();
    expect(s.store.getState().identity).toMatchObject({ sub: 'guest', loggedIn: false });
    expect(s.files['session']).toBeNull();
  });

  it.each([
    { case: 'a server error', answer: () => new Response('down', { status: 503 }) },
    { case: 'a 400 with another error', answer: () => new Response('{"error":"invalid_request"}', { status: 400 }) },
    { case: 'an answer without a refresh token', answer: () => new Response(JSON.stringify({ access_token: 'a' })) },
    { case: 'a network failure', answer: () => Promise.reject(new TypeError('Failed to fetch')) },
  ])('a renewal failing with $case keeps the credentials and yields none for this call', async ({ answer }) => {
    const s = setup();
    const before = stored(5);
    s.secrets.token = before;
    s.issuer.next.set('/token', answer);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await s.store.getState().currentTokens()).toBeNull();
    expect(s.secrets.token).toBe(before);
    expect(String(warn.mock.calls[0]?.[0])).toBe('[auth] Session temporarily unavailable; credentials retained:');
  });

  it('a due token without a refresh token is cleared', async () => {
    const s = setup();
    s.secrets.token = stored(5, null);
    expect(await s.store.getState().currentTokens()).toBeNull();
    expect(s.secrets.token).toBeNull();
  });

  it('a renewal that finishes after sign-out is not stored', async () => {
    const s = setup();
    s.secrets.token = stored(5);
    let answer!: (r: Response) => void;
    s.issuer.next.set('/token', () => new Promise<Response>((resolve) => (answer = resolve)));
    const renewal = s.store.getState().currentTokens();
    await settle();
    await s.store.getState().logout();
    answer(new Response(JSON.stringify(s.issuer.issue())));
    expect(await renewal).toBeNull();
    expect(s.secrets.token).toBeNull();
    expect(sessionStorage.getItem(SESSION_FALLBACK_KEY)).toBeNull();
  });

  it('a stored text that is not JSON is a bare access token; JSON without one is none', async () => {
    const s = setup();
    s.secrets.token = 'opaque-legacy-token';
    expect(await s.store.getState().currentTokens()).toEqual({ accessToken: 'opaque-legacy-token' });
    s.secrets.token = '{"refreshToken":"r"}';
    expect(await s.store.getState().currentTokens()).toBeNull();
  });

  it('a credential store that refuses to write leaves the session copy for this window, with a warning', async () => {
    const env = shell({
      secure_store_token: () => {
        throw 'access denied';
      },
      secure_get_token: () => '',
    });
    const issuer = createFakeIssuer();
    const panels = createPanelStore();
    const store = createChromeStore({ config, panels, auth: createAuthSession({ config: signInConfig(config), fetch: issuer.fetch }) });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await store.getState().loginWithOidc();
    const state = sessionStorage.getItem(STATE_KEY)!;
    await store.getState().handleOidcCallback({ code: await issuer.codeFor(sessionStorage.getItem(VERIFIER_KEY)!), state, error: null, errorDescription: null });
    expect(warn).toHaveBeenCalled();
    expect(store.getState().identity?.loggedIn).toBe(true);
    expect((await store.getState().currentTokens())?.accessToken).toMatch(/^ey/);
    expect(env.fake.calls.filter((c) => c.name === 'secure_store_token')).toHaveLength(1);
  });
});

describe('sign-out', () => {
  it('revokes the refresh token, deletes the tokens, stores no session and shows the guest', async () => {
    const s = setup();
    const { state, code } = await startSignIn(s);
    await s.store.getState().handleOidcCallback({ code, state, error: null, errorDescription: null });
    const refresh = (JSON.parse(s.secrets.token!) as { refreshToken: string }).refreshToken;
    await s.store.getState().logout();
    await settle();
    expect(s.issuer.requests.find((r) => r.path === '/revoke')?.form).toEqual({ client_id: 'tamberlyx-browser', token: refresh });
    expect(s.secrets.token).toBeNull();
    expect(s.files['session']).toBeNull();
    expect(s.store.getState().identity).toMatchObject({ sub: 'guest', loggedIn: false, capabilities: ['browse:basic', 'ai:local'] });
    expect(s.store.getState().statusMessage).toBe('Signed out');
  });
});

describe('start-up with a stored token', () => {
  it('restores the identity when the token verifies', async () => {
    const s = setup();
    s.secrets.token = JSON.stringify({ accessToken: s.issuer.issue().access_token });
    await s.store.getState().init();
    expect(s.store.getState().identity).toMatchObject({ email: 'pro@tamberlyx.example', loggedIn: true });
  });

  it.each([401, 403])('signs out when verification answers %i', async (status) => {
    const s = setup();
    s.secrets.token = JSON.stringify({ accessToken: 'revoked', refreshToken: 'r-1' });
    s.files['session'] = { loggedIn: true, email: 'a@b', capabilities: [], authMethod: 'oidc' };
    s.issuer.next.set('/me', () => new Response('{}', { status }));
    await s.store.getState().init();
    await settle();
    expect(s.store.getState().identity?.loggedIn).toBe(false);
    expect(s.secrets.token).toBeNull();
    expect(s.files['session']).toBeNull();
    expect(s.issuer.requests.some((r) => r.path === '/revoke' && r.form['token'] === 'r-1')).toBe(true);
  });

  it('keeps the token as a guest when the issuer is unreachable', async () => {
    const s = setup();
    s.secrets.token = JSON.stringify({ accessToken: 'kept' });
    s.issuer.next.set('/me', () => new Response('down', { status: 500 }));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await s.store.getState().init();
    expect(s.store.getState().identity?.loggedIn).toBe(false);
    expect(s.secrets.token).toBe('{"accessToken":"kept"}');
    expect(warn.mock.calls.map((c) => String(c[0]))).toContain('[auth] Session verification unavailable:');
  });
});
