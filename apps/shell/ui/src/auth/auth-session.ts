import { isShell } from '../shell/bridge';
import { cancelOidcLogin, startOidcLogin } from '../shell/commands';
import type { UserClaims } from './identity';
import { type Fetch, exchangeCode, renewTokens, revokeToken, verifySession } from './issuer';
import { type SignInConfig, authorizeUrl, challengeFor, isSignInConfigured, randomToken } from './pkce';
import { type TokenSet, isDueForRenewal, parseTokenSet, serializeTokenSet } from './token-set';
import { clearTokenText, readTokenText, storeTokenText } from './token-storage';

export const VERIFIER_KEY = 'tamberlyx-oidc-verifier';
export const STATE_KEY = 'tamberlyx-oidc-state';

export const STATE_MISMATCH = 'OIDC state mismatch — possible CSRF';
export const MISSING_CODE = 'OIDC callback missing authorization code';
export const MISSING_VERIFIER = 'Missing PKCE verifier — restart login';

export interface OidcCallback {
  code: string | null;
  state: string | null;
  error: string | null;
  errorDescription: string | null;
}

export interface AuthSessionDependencies {
  config: SignInConfig;
  fetch?: Fetch;
  now?: () => number;
  random?: Pick<Crypto, 'getRandomValues'>;
  subtle?: Pick<SubtleCrypto, 'digest'>;
  /** Outside the shell the authorisation page opens in an ordinary browser window. */
  openWindow?: (address: string) => void;
}

/**
 * The protocol side of signing in: PKCE, the callback's checks, token exchange,
 * verification, storage, renewal and revocation. The chrome store adds what the user sees.
 */
export function createAuthSession(deps: AuthSessionDependencies) {
  const c = deps.config;
  const doFetch: Fetch = (input, init) => (deps.fetch ?? fetch)(input, init);
  const now = deps.now ?? Date.now;
  // Increased at every sign-out so a renewal that outlives it throws its result away.
  let generation = 0;
  let inflight: Promise<TokenSet | null> | null = null;
  const endedListeners = new Set<() => void>();

  /** The issuer will not renew this session any more: the tokens go, and whoever shows the user is told. */
  async function endSession(): Promise<null> {
    await clearTokenText();
    for (const listener of [...endedListeners]) listener();
    return null;
  }

  async function readTokens(): Promise<TokenSet | null> {
    return parseTokenSet(await readTokenText());
  }

  async function renew(tokens: TokenSet, started: number): Promise<TokenSet | null> {
    if (tokens.refreshToken === undefined || tokens.refreshToken === '' || !isSignInConfigured(c)) return endSession();
    const renewed = await renewTokens(doFetch, c, tokens.refreshToken);
    if (renewed === null) return endSession();
    if (generation !== started) return null;
    await storeTokenText(serializeTokenSet(renewed));
    if (generation !== started) {
      // Signed out while the credential store was writing: the write must not survive.
      await clearTokenText();
      return null;
    }
    return renewed;
  }

  async function computeCurrent(): Promise<TokenSet | null> {
    const started = generation;
    const tokens = await readTokens();
    if (tokens === null) return null;
    if (!isDueForRenewal(tokens, now())) return tokens;
    try {
      return await renew(tokens, started);
    } catch (reason) {
      console.warn('[auth] Session temporarily unavailable; credentials retained:', reason);
      return null;
    }
  }

  function forgetPending(): void {
    sessionStorage.removeItem(VERIFIER_KEY);
    sessionStorage.removeItem(STATE_KEY);
  }

  return {
    config: c,

    async startLogin(): Promise<void> {
      const verifier = randomToken(deps.random);
      const state = randomToken(deps.random);
      const challenge = await challengeFor(verifier, deps.subtle);
      sessionStorage.setItem(VERIFIER_KEY, verifier);
      sessionStorage.setItem(STATE_KEY, state);
      const address = authorizeUrl(c, state, challenge);
      if (isShell()) await startOidcLogin(address, c.redirectUri);
      else (deps.openWindow ?? ((a) => window.open(a, '_blank', 'noopener,noreferrer')))(address);
    },

    /** Forgets the sign-in in progress and closes its window. */
    async cancelLogin(): Promise<void> {
      forgetPending();
      if (isShell()) await cancelOidcLogin().catch((reason: unknown) => console.warn('[auth] cancel_oidc_login failed:', reason));
    },

    /** Checks the callback, exchanges its code, verifies and stores the tokens; answers the verified user. */
    async completeLogin(callback: OidcCallback): Promise<UserClaims> {
      if (callback.error) throw new Error(callback.errorDescription || callback.error);
      if (!callback.code) throw new Error(MISSING_CODE);
      const expected = sessionStorage.getItem(STATE_KEY);
      if (!expected || !callback.state || callback.state !== expected) throw new Error(STATE_MISMATCH);
      const verifier = sessionStorage.getItem(VERIFIER_KEY);
      if (!verifier) throw new Error(MISSING_VERIFIER);
      const tokens = await exchangeCode(doFetch, c, callback.code, verifier);
      const user = await verifySession(doFetch, c, tokens.accessToken);
      await storeTokenText(serializeTokenSet(tokens));
      forgetPending();
      return user;
    },

    verify(accessToken: string): Promise<UserClaims> {
      return verifySession(doFetch, c, accessToken);
    },

    /** The stored tokens, renewed first when they are about to run out; concurrent callers share one renewal. */
    currentTokens(): Promise<TokenSet | null> {
      inflight ??= computeCurrent().finally(() => {
        inflight = null;
      });
      return inflight;
    },

    /** Called whenever renewal is refused and the stored tokens were dropped. */
    onSessionEnded(listener: () => void): () => void {
      endedListeners.add(listener);
      return () => endedListeners.delete(listener);
    },

    /** Revokes (without waiting) and deletes the stored tokens. */
    async signOutTokens(): Promise<void> {
      generation += 1;
      const tokens = await readTokens();
      if (tokens?.refreshToken) revokeToken(doFetch, c, tokens.refreshToken).catch(() => undefined);
      await clearTokenText();
    },
  };
}

export type AuthSession = ReturnType<typeof createAuthSession>;
