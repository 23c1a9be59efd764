import assert from 'node:assert/strict';
import type { AddressInfo } from 'node:net';
import { after, before } from 'node:test';
import { type AgentServiceState, RequestCounter, createAgentService } from './agent-service.ts';
import { s256, SignInIssuer } from './sign-in-issuer.ts';
import { WalletLedger } from './wallet.ts';

// Shared by the service's tests: one agent service per test file on a free loopback port, with a
// clock the tests move by hand.

export const CLIENT_ID = 'tamberlyx-browser';
export const REDIRECT_URI = 'tamberlyx://auth/callback';
export const VERIFIER = 'v'.repeat(43);

export interface TestService {
  readonly issuer: SignInIssuer;
  /** http://127.0.0.1:port, set once the service listens. */
  base: string;
  /** Moves the issuer's clock forward. */
  advance(seconds: number): void;
  readonly wallets: WalletLedger;
  readonly requests: RequestCounter;
}

export function useService(accessTokenTtlSeconds = 60, state: Partial<AgentServiceState> = {}): TestService {
  let now = Date.UTC(2026, 0, 1);
  const issuer = new SignInIssuer({ accessTokenTtlSeconds, now: () => now });
  const wallets = new WalletLedger();
  const requests = new RequestCounter();
  const server = createAgentService({ issuer, wallets, requests, ...state });
  const service: TestService = { issuer, base: '', advance: (seconds) => (now += seconds * 1000), wallets, requests };
  before(async () => {
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    service.base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });
  after(() => {
    // A stream a test stopped reading would otherwise hold the close open.
    server.closeAllConnections();
    server.close();
  });
  return service;
}

export const bearer = (token: string) => ({ Authorization: `Bearer ${token}` });

export function authorizeParams(overrides: Record<string, string | null> = {}): URLSearchParams {
  const fields: Record<string, string | null> = {
    client_id: CLIENT_ID,
    response_type: 'code',
    redirect_uri: REDIRECT_URI,
    scope: 'openid profile email',
    state: 'state-1',
    code_challenge: s256(VERIFIER),
    code_challenge_method: 'S256',
    ...overrides,
  };
  return new URLSearchParams(Object.entries(fields).filter((entry): entry is [string, string] => entry[1] !== null));
}

export function postForm(url: string, fields: Record<string, string>): Promise<Response> {
  return fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: new URLSearchParams(fields), redirect: 'manual' });
}

/** Picks an account on the login page the way its form does; answers the callback address. */
export async function pickAccount(base: string, account: string, params = authorizeParams()): Promise<URL> {
  const response = await postForm(`${base}/api/browser-sso/authorize`, { ...Object.fromEntries(params), account });
  assert.equal(response.status, 302);
  return new URL(response.headers.get('location') ?? '');
}

export function exchangeCode(base: string, code: string, overrides: Record<string, string> = {}): Promise<Response> {
  return postForm(`${base}/api/browser-sso/token`, {
    grant_type: 'authorization_code',
    client_id: CLIENT_ID,
    code,
    redirect_uri: REDIRECT_URI,
    code_verifier: VERIFIER,
    ...overrides,
  });
}

export function refresh(base: string, refreshToken: string): Promise<Response> {
  return postForm(`${base}/api/browser-sso/token`, { grant_type: 'refresh_token', client_id: CLIENT_ID, refresh_token: refreshToken });
}

export interface Tokens {
  access_token: string;
  refresh_token: string;
  id_token?: string;
  expires_in: number;
  token_type: string;
}

/** Signs in through the login page and the code exchange. */
export async function signIn(base: string, account: string): Promise<Tokens> {
  const callback = await pickAccount(base, account);
  const response = await exchangeCode(base, callback.searchParams.get('code') ?? '');
  assert.equal(response.status, 200, await response.clone().text());
  return (await response.json()) as Tokens;
}
