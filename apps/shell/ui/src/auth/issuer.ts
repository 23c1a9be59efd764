import type { SignInConfig } from './pkce';
import type { TokenSet } from './token-set';
import type { UserClaims } from './identity';

export type Fetch = typeof fetch;

/** Verification, renewal and revocation give up after this long; the exchange is left to the user's patience. */
export const ISSUER_TIMEOUT_MS = 12_000;

/** "/me" refused the token; `status` tells an expired session (401/403) from an outage. */
export class SessionVerificationError extends Error {
  override readonly name = 'SessionVerificationError';
  readonly status: number;

  constructor(status: number) {
    super(`Session verification failed (${status})`);
    this.status = status;
  }
}

export const RENEWAL_UNAVAILABLE = 'Session renewal is temporarily unavailable. Please retry.';

async function withTimeout<T>(ms: number, run: (signal: AbortSignal) => Promise<T>): Promise<T> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(new Error(`Request timed out after ${ms} ms`)), ms);
  try {
    return await run(controller.signal);
  } finally {
    clearTimeout(timer);
  }
}

function postForm(doFetch: Fetch, address: string, fields: Record<string, string>, signal: AbortSignal | undefined): Promise<Response> {
  const init: RequestInit = {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams(fields).toString(),
  };
  if (signal !== undefined) init.signal = signal;
  return doFetch(address, init);
}

function excerpt(text: string): string {
  return text.replace(/\s+/g, ' ').trim().slice(0, 240);
}

function asText(value: unknown): string {
  if (typeof value === 'string') return value;
  return value === undefined || value === null ? '' : String(value);
}

export async function exchangeCode(doFetch: Fetch, c: SignInConfig, code: string, verifier: string): Promise<TokenSet> {
  const response = await postForm(
    doFetch,
    `${c.issuer}/token`,
    { grant_type: 'authorization_code', client_id: c.clientId, code, redirect_uri: c.redirectUri, code_verifier: verifier },
    undefined,
  );
  if (!response.ok) {
    const detail = excerpt(await response.text().catch(() => ''));
    throw new Error(`Token exchange failed (${response.status})${detail === '' ? '' : `: ${detail}`}`);
  }
  const body = (await response.json()) as Record<string, unknown>;
  const tokens: TokenSet = { accessToken: asText(body['access_token']) };
  if (typeof body['id_token'] === 'string') tokens.idToken = body['id_token'];
  if (typeof body['refresh_token'] === 'string') tokens.refreshToken = body['refresh_token'];
  if (typeof body['expires_in'] === 'number') tokens.expiresIn = body['expires_in'];
  if (typeof body['token_type'] === 'string') tokens.tokenType = body['token_type'];
  return tokens;
}

export async function verifySession(doFetch: Fetch, c: SignInConfig, accessToken: string): Promise<UserClaims> {
  return withTimeout(ISSUER_TIMEOUT_MS, async (signal) => {
    const response = await doFetch(`${c.issuer}/me`, { headers: { Authorization: `Bearer ${accessToken}` }, signal });
    if (!response.ok) throw new SessionVerificationError(response.status);
    const body = (await response.json().catch(() => null)) as { success?: unknown; user?: Record<string, unknown> } | null;
    const user = body?.user;
    if (body?.success !== true || typeof user !== 'object' || user === null || typeof user['sub'] !== 'string' || user['sub'] === '') {
      throw new Error('Session verification returned no user');
    }
    return user;
  });
}

/** A refused refresh token means the session is over; `null` says so. */
export async function renewTokens(doFetch: Fetch, c: SignInConfig, refreshToken: string): Promise<TokenSet | null> {
  return withTimeout(ISSUER_TIMEOUT_MS, async (signal) => {
    const response = await postForm(doFetch, `${c.issuer}/token`, { grant_type: 'refresh_token', client_id: c.clientId, refresh_token: refreshToken }, signal);
    if (response.status === 400 || response.status === 401) {
      const body = (await response.json().catch(() => null)) as { error?: unknown } | null;
      if (body?.error === 'invalid_grant' || body?.error === 'invalid_client') return null;
    }
    if (!response.ok) throw new Error(RENEWAL_UNAVAILABLE);
    const body = (await response.json()) as Record<string, unknown>;
    const tokens: TokenSet = { accessToken: asText(body['access_token']), tokenType: 'Bearer' };
    if (typeof body['refresh_token'] === 'string') tokens.refreshToken = body['refresh_token'];
    if (typeof body['expires_in'] === 'number') tokens.expiresIn = body['expires_in'];
    if (tokens.accessToken === '' || tokens.refreshToken === undefined || tokens.refreshToken === '') throw new Error('Invalid session renewal response');
    return tokens;
  });
}

export async function revokeToken(doFetch: Fetch, c: SignInConfig, refreshToken: string): Promise<void> {
  await withTimeout(ISSUER_TIMEOUT_MS, (signal) => postForm(doFetch, `${c.issuer}/revoke`, { client_id: c.clientId, token: refreshToken }, signal));
}
