import { createHash, createHmac, randomBytes, timingSafeEqual } from 'node:crypto';
import { type TestAccount, findAccount } from './test-accounts.ts';

// The authorization-code flow with PKCE for one public client, kept in memory. Codes are single use
// and short-lived; refresh tokens rotate on every use; access and ID tokens are HMAC-signed JWTs whose
// `exp` the chrome reads to decide when to renew.

export interface IssuerOptions {
  readonly issuer: string;
  readonly clientId: string;
  readonly redirectUris: readonly string[];
  readonly accessTokenTtlSeconds: number;
  readonly codeTtlSeconds: number;
  readonly refreshTokenTtlSeconds: number;
  /** Milliseconds since the epoch; tests move it to expire tokens without waiting. */
  readonly now: () => number;
}

export const DEFAULT_ISSUER_OPTIONS: IssuerOptions = {
  issuer: 'http://127.0.0.1:4610/api/browser-sso',
  clientId: 'tamberlyx-browser',
  redirectUris: ['tamberlyx://auth/callback'],
  accessTokenTtlSeconds: 300,
  codeTtlSeconds: 60,
  refreshTokenTtlSeconds: 30 * 24 * 3600,
  now: () => Date.now(),
};

/** An OAuth error answer: the body is `{ error, error_description }`. */
export interface OAuthError {
  readonly status: number;
  readonly error: string;
  readonly description: string;
}

export interface TokenResponse {
  access_token: string;
  token_type: 'Bearer';
  expires_in: number;
  refresh_token: string;
  id_token?: string;
  scope: string;
}

/** What `/authorize` was asked for, once the client and redirect address are known to be ours. */
export interface AuthorizationRequest {
  readonly clientId: string;
  readonly redirectUri: string;
  readonly scope: string;
  readonly state: string | null;
  readonly codeChallenge: string;
}

export type AuthorizationCheck =
  | { readonly kind: 'ok'; readonly request: AuthorizationRequest }
  /** The redirect address cannot be trusted, so the error is shown instead of redirected. */
  | { readonly kind: 'show'; readonly description: string }
  | { readonly kind: 'redirect'; readonly location: string };

export interface SignedInUser {
  readonly account: TestAccount;
  readonly scope: string;
}

interface PendingCode {
  readonly request: AuthorizationRequest;
  readonly accountId: string;
  readonly expiresAt: number;
  used: boolean;
  grantId: string | null;
}

interface Grant {
  readonly id: string;
  readonly accountId: string;
  readonly clientId: string;
  readonly scope: string;
  readonly accessTokenIds: Set<string>;
  revoked: boolean;
}

interface RefreshRecord {
  readonly grantId: string;
  readonly expiresAt: number;
  rotated: boolean;
}

// RFC 7636: 43 to 128 characters of the unreserved set, for both verifier and S256 challenge.
const PKCE_TEXT = /^[A-Za-z0-9._~-]{43,128}$/;

const randomToken = () => randomBytes(32).toString('base64url');
const base64urlJson = (value: unknown) => Buffer.from(JSON.stringify(value)).toString('base64url');

export function s256(verifier: string): string {
  return createHash('sha256').update(verifier).digest('base64url');
}

function sameText(a: string, b: string): boolean {
  const left = Buffer.from(a);
  const right = Buffer.from(b);
  return left.length === right.length && timingSafeEqual(left, right);
}

const grantError = (description: string): OAuthError => ({ status: 400, error: 'invalid_grant', description });

export class SignInIssuer {
  readonly options: IssuerOptions;
  private readonly key = randomBytes(32);
  private readonly codes = new Map<string, PendingCode>();
  private readonly grants = new Map<string, Grant>();
  private readonly refreshTokens = new Map<string, RefreshRecord>();

  constructor(options: Partial<IssuerOptions> = {}) {
    this.options = { ...DEFAULT_ISSUER_OPTIONS, ...options };
  }

  checkAuthorization(params: URLSearchParams): AuthorizationCheck {
    const clientId = params.get('client_id') ?? '';
    const redirectUri = params.get('redirect_uri') ?? '';
    if (clientId !== this.options.clientId) return { kind: 'show', description: `Unknown client "${clientId}".` };
    if (!this.options.redirectUris.includes(redirectUri)) return { kind: 'show', description: `The redirect address "${redirectUri}" is not registered for this client.` };
    const state = params.get('state');
    const fail = (error: string, description: string): AuthorizationCheck => ({
      kind: 'redirect',
      location: callbackAddress(redirectUri, { error, error_description: description, state }),
    });
    if (params.get('response_type') !== 'code') return fail('unsupported_response_type', 'Only the authorization code flow is offered.');
    const codeChallenge = params.get('code_challenge') ?? '';
    if (params.get('code_challenge_method') !== 'S256' || !PKCE_TEXT.test(codeChallenge)) {
      return fail('invalid_request', 'PKCE with an S256 code challenge is required.');
    }
    return { kind: 'ok', request: { clientId, redirectUri, scope: params.get('scope') ?? 'openid', state, codeChallenge } };
  }

  /** The user picked an account on the login page: the callback address carrying a fresh code. */
  approve(request: AuthorizationRequest, accountId: string): string | null {
    if (findAccount(accountId) === undefined) return null;
    const code = randomToken();
    this.codes.set(code, { request, accountId, expiresAt: this.options.now() + this.options.codeTtlSeconds * 1000, used: false, grantId: null });
    return callbackAddress(request.redirectUri, { code, state: request.state });
  }

  deny(request: AuthorizationRequest): string {
    return callbackAddress(request.redirectUri, { error: 'access_denied', error_description: 'User cancelled', state: request.state });
  }

  token(form: URLSearchParams): TokenResponse | OAuthError {
    if (form.get('client_id') !== this.options.clientId) return { status: 401, error: 'invalid_client', description: 'Unknown client.' };
    switch (form.get('grant_type')) {
      case 'authorization_code':
        return this.exchangeCode(form);
      case 'refresh_token':
        return this.renew(form.get('refresh_token') ?? '');
      default:
        return { status: 400, error: 'unsupported_grant_type', description: 'Use authorization_code or refresh_token.' };
    }
  }

  /** Ends the session the token belongs to; unknown tokens are ignored, as revocation must be. */
  revoke(token: string, clientId: string): OAuthError | null {
    if (clientId !== this.options.clientId) return { status: 401, error: 'invalid_client', description: 'Unknown client.' };
    const grantId = this.refreshTokens.get(token)?.grantId ?? this.verifyAccessToken(token)?.grantId;
    if (grantId !== undefined) this.revokeGrant(grantId);
    return null;
  }

  /** The user behind a bearer access token, or null when it is unknown, forged, expired or revoked. */
  userFor(accessToken: string): SignedInUser | null {
    const grant = this.grants.get(this.verifyAccessToken(accessToken)?.grantId ?? '');
    const account = grant === undefined ? undefined : findAccount(grant.accountId);
    return grant === undefined || account === undefined ? null : { account, scope: grant.scope };
  }

  /** Signs an account in without the login page, for tests that need a session to start from. */
  issueFor(accountId: string, scope = 'openid profile email'): TokenResponse {
    if (findAccount(accountId) === undefined) throw new Error(`No test account "${accountId}"`);
    return this.openGrant(accountId, scope);
  }

  private exchangeCode(form: URLSearchParams): TokenResponse | OAuthError {
    const pending = this.codes.get(form.get('code') ?? '');
    if (pending === undefined) return grantError('Unknown authorization code.');
    if (pending.used) {
      // A replayed code may be stolen: the session it started is ended too.
      if (pending.grantId !== null) this.revokeGrant(pending.grantId);
      return grantError('The authorization code was already used.');
    }
    pending.used = true;
    if (this.options.now() >= pending.expiresAt) return grantError('The authorization code has expired.');
    if (form.get('redirect_uri') !== pending.request.redirectUri) return grantError('The redirect address differs from the one authorized.');
    const verifier = form.get('code_verifier') ?? '';
    if (!PKCE_TEXT.test(verifier) || !sameText(s256(verifier), pending.request.codeChallenge)) {
      return grantError('PKCE verification failed.');
    }
    const tokens = this.openGrant(pending.accountId, pending.request.scope);
    pending.grantId = this.refreshTokens.get(tokens.refresh_token)?.grantId ?? null;
    return tokens;
  }

  private renew(refreshToken: string): TokenResponse | OAuthError {
    const record = this.refreshTokens.get(refreshToken);
    const grant = this.grants.get(record?.grantId ?? '');
    if (record === undefined || grant === undefined || grant.revoked) return grantError('Unknown or revoked refresh token.');
    if (record.rotated) {
      // Reuse of a rotated refresh token means two holders: end the session for both.
      this.revokeGrant(grant.id);
      return grantError('The refresh token was already used.');
    }
    if (this.options.now() >= record.expiresAt) return grantError('The refresh token has expired.');
    record.rotated = true;
    const { id_token: _idToken, ...renewed } = this.tokensFor(grant);
    return renewed;
  }

  private openGrant(accountId: string, scope: string): TokenResponse {
    const grant: Grant = { id: randomToken(), accountId, clientId: this.options.clientId, scope, accessTokenIds: new Set(), revoked: false };
    this.grants.set(grant.id, grant);
    return this.tokensFor(grant);
  }

  private tokensFor(grant: Grant): TokenResponse {
    const account = findAccount(grant.accountId);
    if (account === undefined) throw new Error(`No test account "${grant.accountId}"`);
    const now = Math.floor(this.options.now() / 1000);
    const ttl = this.options.accessTokenTtlSeconds;
    const common = { iss: this.options.issuer, sub: account.sub, aud: grant.clientId, iat: now, exp: now + ttl };
    const jti = randomToken();
    grant.accessTokenIds.add(jti);
    const refreshToken = randomToken();
    this.refreshTokens.set(refreshToken, { grantId: grant.id, expiresAt: this.options.now() + this.options.refreshTokenTtlSeconds * 1000, rotated: false });
    return {
      access_token: this.sign({ ...common, jti, sid: grant.id, scope: grant.scope }),
      token_type: 'Bearer',
      expires_in: ttl,
      refresh_token: refreshToken,
      id_token: this.sign({ ...common, email: account.email, name: account.name }),
      scope: grant.scope,
    };
  }

  private revokeGrant(grantId: string): void {
    const grant = this.grants.get(grantId);
    if (grant === undefined) return;
    grant.revoked = true;
    grant.accessTokenIds.clear();
  }

  private sign(claims: Record<string, unknown>): string {
    const body = `${base64urlJson({ alg: 'HS256', typ: 'JWT' })}.${base64urlJson(claims)}`;
    return `${body}.${createHmac('sha256', this.key).update(body).digest('base64url')}`;
  }

  private verifyAccessToken(token: string): { grantId: string } | null {
    const parts = token.split('.');
    if (parts.length !== 3) return null;
    const [header, payload, signature] = parts as [string, string, string];
    if (!sameText(createHmac('sha256', this.key).update(`${header}.${payload}`).digest('base64url'), signature)) return null;
    let claims: { exp?: unknown; jti?: unknown; sid?: unknown };
    try {
      claims = JSON.parse(Buffer.from(payload, 'base64url').toString('utf8')) as typeof claims;
    } catch {
      return null;
    }
    if (typeof claims.exp !== 'number' || claims.exp * 1000 <= this.options.now()) return null;
    if (typeof claims.sid !== 'string' || typeof claims.jti !== 'string') return null;
    const grant = this.grants.get(claims.sid);
    return grant !== undefined && !grant.revoked && grant.accessTokenIds.has(claims.jti) ? { grantId: grant.id } : null;
  }
}

function callbackAddress(redirectUri: string, params: Record<string, string | null>): string {
  const url = new URL(redirectUri);
  for (const [name, value] of Object.entries(params)) if (value !== null) url.searchParams.set(name, value);
  return url.toString();
}
