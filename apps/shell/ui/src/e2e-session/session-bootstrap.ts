import { DEV_TOKEN_KEY } from '../auth/token-keys';

// Starts the chrome outside the shell with a given access token: the page is
// opened as /e2e-session.html?token=..., stores the token where the chrome
// reads it outside the shell, and hands over to the chrome.

export const MISSING_TOKEN_MESSAGE = 'Missing ?token= query parameter';
export { DEV_TOKEN_KEY };
/** Local-storage key of the saved session record outside the shell. */
export const SESSION_RECORD_KEY = 'tamberlyx-session';

export interface BootstrapEnvironment {
  /** The page's query string, with or without the leading "?". */
  readonly search: string;
  readonly sessionStorage: Pick<Storage, 'setItem'>;
  readonly localStorage: Pick<Storage, 'removeItem'>;
  readonly location: Pick<Location, 'replace'>;
}

export type BootstrapOutcome = { readonly kind: 'missing-token'; readonly message: string } | { readonly kind: 'started' };

export function bootstrapSession(env: BootstrapEnvironment): BootstrapOutcome {
  const token = new URLSearchParams(env.search).get('token');
  // An empty token would be stored and then fail verification at start-up,
  // signing the chrome out; it is as useless as no token at all.
  if (token === null || token === '') return { kind: 'missing-token', message: MISSING_TOKEN_MESSAGE };
  env.sessionStorage.setItem(DEV_TOKEN_KEY, JSON.stringify({ accessToken: token }));
  // A saved session record would describe whoever was signed in before.
  env.localStorage.removeItem(SESSION_RECORD_KEY);
  env.location.replace('/');
  return { kind: 'started' };
}
