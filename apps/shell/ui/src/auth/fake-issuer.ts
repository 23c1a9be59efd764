import { base64Url, challengeFor } from './pkce';

// An in-memory sign-in issuer for tests: it checks PKCE the way a real one does,
// hands out JWT-shaped tokens with a chosen lifetime and counts every request.

export const TEST_ISSUER = 'https://sso.tamberlyx.example/api/browser-sso';

export function jwtWith(claims: Record<string, unknown>): string {
  const part = (value: unknown) => base64Url(new TextEncoder().encode(JSON.stringify(value)));
  return `${part({ alg: 'none' })}.${part(claims)}.sig`;
}

export interface FakeIssuerOptions {
  user?: Record<string, unknown>;
  /** Lifetime in seconds of issued tokens. */
  lifetime?: number;
  now?: () => number;
}

type Answer = Response | Promise<Response>;

export function createFakeIssuer(options: FakeIssuerOptions = {}) {
  const now = options.now ?? Date.now;
  const codes = new Map<string, string>();
  const live = new Set<string>();
  const requests: Array<{ path: string; form: Record<string, string>; auth: string | null }> = [];
  let serial = 0;
  const issuer = {
    requests,
    user: options.user ?? { sub: 'u-1', email: 'pro@tamberlyx.example', capabilities: ['browse:basic', 'ai:omni', 'wallet:read'] },
    /** Replaces the next answer of a path ("/token", "/me", "/revoke"). */
    next: new Map<string, () => Answer>(),
    /** A code the issuer will accept once with the given verifier. */
    async codeFor(verifier: string): Promise<string> {
      const code = `code-${++serial}`;
      codes.set(code, await challengeFor(verifier));
      return code;
    },
    issue(lifetime = options.lifetime ?? 3600) {
      const n = ++serial;
      const access = jwtWith({ sub: 'u-1', exp: Math.floor(now() / 1000) + lifetime, n });
      live.add(access);
      return { access_token: access, refresh_token: `refresh-${n}`, expires_in: lifetime, token_type: 'Bearer' };
    },
    fetch: async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
      const url = new URL(String(input));
      const path = url.pathname.slice(new URL(TEST_ISSUER).pathname.length);
      const form = Object.fromEntries(new URLSearchParams(typeof init?.body === 'string' ? init.body : ''));
      const auth = new Headers(init?.headers).get('Authorization');
      requests.push({ path, form, auth });
      const override = issuer.next.get(path);
      if (override !== undefined) {
        issuer.next.delete(path);
        return override();
      }
      const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
      if (path === '/token' && form['grant_type'] === 'authorization_code') {
        const challenge = codes.get(form['code'] ?? '');
        codes.delete(form['code'] ?? '');
        const verified = challenge !== undefined && (await challengeFor(form['code_verifier'] ?? '')) === challenge;
        return verified ? json(200, { ...issuer.issue(), id_token: undefined }) : json(400, { error: 'invalid_grant' });
      }
      if (path === '/token' && form['grant_type'] === 'refresh_token') return json(200, issuer.issue());
      if (path === '/me') return live.has((auth ?? '').replace(/^Bearer /, '')) ? json(200, { success: true, user: issuer.user }) : json(401, { success: false });
      if (path === '/revoke') return json(200, {});
      return json(404, {});
    },
  };
  return issuer;
}
