import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { CHROME_ORIGINS } from './cors.ts';
import {
  CLIENT_ID,
  REDIRECT_URI,
  VERIFIER,
  type Tokens,
  authorizeParams,
  bearer,
  exchangeCode,
  pickAccount,
  postForm,
  refresh,
  signIn,
  useService,
} from './testing.ts';

const TTL = 60;
const service = useService(TTL);
const sso = () => `${service.base}/api/browser-sso`;

async function errorOf(response: Response): Promise<[number, string]> {
  return [response.status, ((await response.json()) as { error: string }).error];
}

const me = (token: string) => fetch(`${sso()}/me`, { headers: bearer(token) });

function claims(jwt: string): Record<string, unknown> {
  return JSON.parse(Buffer.from(jwt.split('.')[1] ?? '', 'base64url').toString('utf8')) as Record<string, unknown>;
}

describe('login page', () => {
  it('offers every test account as a button and carries the request along', async () => {
    const response = await fetch(`${sso()}/authorize?${authorizeParams({ state: 'a"b<c' })}`);
    assert.equal(response.status, 200);
    const html = await response.text();
    for (const id of ['basic', 'free', 'payg', 'pro', 'enterprise']) assert.match(html, new RegExp(`id="account-${id}"`));
    assert.match(html, /name="state" value="a&#34;b&#60;c"/);
    assert.match(html, /id="account-basic"[^>]*autofocus/);
  });

  it('shows requests it cannot redirect and redirects the others with an error', async () => {
    for (const [name, overrides, expected] of [
      ['unknown client', { client_id: 'other' }, 'show'],
      ['unregistered redirect', { redirect_uri: 'https://evil.example/cb' }, 'show'],
      ['token flow', { response_type: 'token' }, 'unsupported_response_type'],
      ['no challenge', { code_challenge: null }, 'invalid_request'],
      ['plain challenge', { code_challenge_method: 'plain' }, 'invalid_request'],
      ['short challenge', { code_challenge: 'abc' }, 'invalid_request'],
    ] as const) {
      const response = await fetch(`${sso()}/authorize?${authorizeParams(overrides)}`, { redirect: 'manual' });
      if (expected === 'show') {
        assert.equal(response.status, 400, name);
        assert.equal(response.headers.get('location'), null, name);
        continue;
      }
      assert.equal(response.status, 302, name);
      const location = new URL(response.headers.get('location') ?? '');
      assert.equal(`${location.protocol}//${location.host}${location.pathname}`, REDIRECT_URI, name);
      assert.equal(location.searchParams.get('error'), expected, name);
      assert.equal(location.searchParams.get('state'), 'state-1', name);
      assert.equal(location.searchParams.get('code'), null, name);
    }
  });

  it('answers a cancelled sign-in with access_denied and an unknown account with the page again', async () => {
    const denied = await postForm(`${sso()}/authorize`, { ...Object.fromEntries(authorizeParams()), deny: '1' });
    const location = new URL(denied.headers.get('location') ?? '');
    assert.deepEqual(Object.fromEntries(location.searchParams), { error: 'access_denied', error_description: 'User cancelled', state: 'state-1' });
    const unknown = await postForm(`${sso()}/authorize`, { ...Object.fromEntries(authorizeParams()), account: 'root' });
    assert.equal(unknown.status, 400);
  });
});

describe('code exchange', () => {
  it('issues tokens for the chosen account once the verifier matches, and /me names the user', async () => {
    const callback = await pickAccount(service.base, 'pro');
    assert.equal(callback.searchParams.get('state'), 'state-1');
    const response = await exchangeCode(service.base, callback.searchParams.get('code') ?? '');
    assert.equal(response.status, 200);
    assert.equal(response.headers.get('cache-control'), 'no-store');
    const tokens = (await response.json()) as Tokens;
    assert.equal(tokens.token_type, 'Bearer');
    assert.equal(tokens.expires_in, TTL);
    // The chrome reads exp from the ID token to decide when to renew.
    const id = claims(tokens.id_token ?? '');
    assert.equal(id['exp'], (id['iat'] as number) + TTL);
    assert.equal(id['aud'], CLIENT_ID);
    const user = (await (await me(tokens.access_token)).json()) as { success: boolean; user: { sub: string; email: string; capabilities: string[]; plan: string } };
    assert.equal(user.success, true);
    assert.equal(user.user.email, 'pro@tamberlyx.localhost');
    assert.ok(user.user.capabilities.includes('ai:omni'));
    assert.equal(user.user.plan, 'Pro');
  });

  it('refuses a code with the wrong verifier or address, a second time, or late', async () => {
    const cases: Array<[string, (code: string) => Promise<Response>, [number, string]]> = [
      ['verifier mismatch', (code) => exchangeCode(service.base, code, { code_verifier: 'w'.repeat(43) }), [400, 'invalid_grant']],
      ['verifier too short', (code) => exchangeCode(service.base, code, { code_verifier: 'short' }), [400, 'invalid_grant']],
      ['other redirect address', (code) => exchangeCode(service.base, code, { redirect_uri: 'tamberlyx://auth/other' }), [400, 'invalid_grant']],
      ['unknown code', () => exchangeCode(service.base, 'made-up'), [400, 'invalid_grant']],
      ['other client', (code) => exchangeCode(service.base, code, { client_id: 'other' }), [401, 'invalid_client']],
      ['other grant type', (code) => exchangeCode(service.base, code, { grant_type: 'password' }), [400, 'unsupported_grant_type']],
      [
        'JSON body',
        (code) => fetch(`${sso()}/token`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ code, code_verifier: VERIFIER }) }),
        [400, 'invalid_request'],
      ],
      [
        'expired code',
        async (code) => {
          service.advance(61);
          return exchangeCode(service.base, code);
        },
        [400, 'invalid_grant'],
      ],
    ];
    for (const [name, attempt, expected] of cases) {
      const code = (await pickAccount(service.base, 'free')).searchParams.get('code') ?? '';
      assert.deepEqual(await errorOf(await attempt(code)), expected, name);
    }
  });

  it('uses a code once, and a replayed code ends the session it started', async () => {
    const code = (await pickAccount(service.base, 'free')).searchParams.get('code') ?? '';
    const first = (await (await exchangeCode(service.base, code)).json()) as Tokens;
    assert.deepEqual(await errorOf(await exchangeCode(service.base, code)), [400, 'invalid_grant']);
    assert.equal((await me(first.access_token)).status, 401);
    assert.deepEqual(await errorOf(await refresh(service.base, first.refresh_token)), [400, 'invalid_grant']);
  });

  it('consumes a code on a failed verifier, so guessing cannot continue', async () => {
    const code = (await pickAccount(service.base, 'free')).searchParams.get('code') ?? '';
    await exchangeCode(service.base, code, { code_verifier: 'w'.repeat(43) });
    assert.deepEqual(await errorOf(await exchangeCode(service.base, code)), [400, 'invalid_grant']);
  });
});

describe('renewal, verification and sign-out', () => {
  it('rotates the refresh token and treats reuse of an old one as theft', async () => {
    const first = await signIn(service.base, 'payg');
    const renewed = await refresh(service.base, first.refresh_token);
    assert.equal(renewed.status, 200);
    const second = (await renewed.json()) as Tokens;
    assert.notEqual(second.refresh_token, first.refresh_token);
    assert.notEqual(second.access_token, first.access_token);
    assert.equal(second.token_type, 'Bearer');
    assert.equal(second.expires_in, TTL);
    assert.equal((await me(second.access_token)).status, 200);

    assert.deepEqual(await errorOf(await refresh(service.base, first.refresh_token)), [400, 'invalid_grant']);
    assert.deepEqual(await errorOf(await refresh(service.base, second.refresh_token)), [400, 'invalid_grant']);
    assert.equal((await me(second.access_token)).status, 401);
  });

  it('renews an expired access token, which /me no longer accepts', async () => {
    const tokens = await signIn(service.base, 'pro');
    service.advance(TTL);
    assert.equal((await me(tokens.access_token)).status, 401);
    const renewed = (await (await refresh(service.base, tokens.refresh_token)).json()) as Tokens;
    assert.equal((await me(renewed.access_token)).status, 200);
  });

  it('accepts only access tokens it issued and still honours', async () => {
    const tokens = await signIn(service.base, 'free');
    const [header, payload, signature] = tokens.access_token.split('.') as [string, string, string];
    const raised = Buffer.from(JSON.stringify({ ...claims(tokens.access_token), sub: 'dev-enterprise' })).toString('base64url');
    for (const [name, headers] of [
      ['no header', {}],
      ['unknown token', bearer('made-up')],
      ['ID token', bearer(tokens.id_token ?? '')],
      ['altered claims', bearer(`${header}.${raised}.${signature}`)],
      ['other signature', bearer(`${header}.${payload}.${signature.slice(1)}x`)],
    ] as const) {
      const response = await fetch(`${sso()}/me`, { headers });
      assert.equal(response.status, 401, name);
      assert.equal(((await response.json()) as { success: boolean }).success, false, name);
    }
  });

  it('leaves roles and capabilities out for the guest-like account', async () => {
    const tokens = await signIn(service.base, 'basic');
    const { user } = (await (await me(tokens.access_token)).json()) as { user: Record<string, unknown> };
    assert.equal(user['sub'], 'dev-basic');
    assert.equal('roles' in user, false);
    assert.equal('capabilities' in user, false);
  });

  it('ends the whole session on revoke, and ignores unknown tokens', async () => {
    const tokens = await signIn(service.base, 'pro');
    const revoked = await postForm(`${sso()}/revoke`, { client_id: CLIENT_ID, token: tokens.refresh_token });
    assert.equal(revoked.status, 200);
    assert.deepEqual(await errorOf(await refresh(service.base, tokens.refresh_token)), [400, 'invalid_grant']);
    assert.equal((await me(tokens.access_token)).status, 401);
    assert.equal((await postForm(`${sso()}/revoke`, { client_id: CLIENT_ID, token: 'made-up' })).status, 200);
    assert.deepEqual(await errorOf(await postForm(`${sso()}/revoke`, { client_id: 'other', token: 'x' })), [401, 'invalid_client']);
  });
});

describe('ecosystem hand-off and cross-origin access', () => {
  it('hands off only to known sites for an account with ecosystem sign-in', async () => {
    const free = await signIn(service.base, 'free');
    const basic = await signIn(service.base, 'basic');
    for (const [name, headers, target, status] of [
      ['no token', {}, 'maestrel', 401],
      ['no ecosystem capability', bearer(basic.access_token), 'maestrel', 403],
      ['unknown site', bearer(free.access_token), 'nope', 404],
      ['known site', bearer(free.access_token), 'maestrel', 200],
    ] as const) {
      const response = await fetch(`${sso()}/ecosystem-launch?target=${target}`, { headers });
      assert.equal(response.status, status, name);
      if (status !== 200) continue;
      const { url } = (await response.json()) as { url: string };
      assert.equal(url, `${service.base}/sites/maestrel/content-board?launched=1`);
      assert.match(await (await fetch(url)).text(), /<title>Maestrel<\/title>/);
    }
  });

  it('lets the chrome origins read answers and preflight, and nobody else', async () => {
    for (const origin of [...CHROME_ORIGINS, 'http://evil.example', 'http://localhost:5173']) {
      const allowed = CHROME_ORIGINS.includes(origin);
      const preflight = await fetch(`${service.base}/api/v1/browser/wallet`, {
        method: 'OPTIONS',
        headers: { Origin: origin, 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'authorization,content-type' },
      });
      assert.equal(preflight.status, allowed ? 204 : 403, origin);
      assert.equal(preflight.headers.get('access-control-allow-origin'), allowed ? origin : null, origin);
      if (allowed) assert.match(preflight.headers.get('access-control-allow-headers') ?? '', /Authorization, Content-Type/);
      const answer = await fetch(`${sso()}/me`, { headers: { Origin: origin } });
      assert.equal(answer.headers.get('access-control-allow-origin'), allowed ? origin : null, origin);
    }
    const odd = await fetch(`${sso()}/token`, {
      method: 'OPTIONS',
      headers: { Origin: CHROME_ORIGINS[0] ?? '', 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'x-other' },
    });
    assert.equal(odd.status, 403);
  });
});
