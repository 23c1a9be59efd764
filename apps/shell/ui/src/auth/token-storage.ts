import { isShell } from '../shell/bridge';
import { authHasToken, secureDeleteToken, secureGetToken, secureStoreToken } from '../shell/commands';
import { DEV_TOKEN_KEY, LOCAL_FALLBACK_KEY, SESSION_FALLBACK_KEY } from './token-keys';

// In the shell the credential store holds the tokens; the window's session storage keeps a copy
// that lives only as long as the window, for when the credential store is unavailable.

export async function storeTokenText(text: string): Promise<void> {
  localStorage.removeItem(LOCAL_FALLBACK_KEY);
  if (!isShell()) {
    sessionStorage.setItem(DEV_TOKEN_KEY, text);
    return;
  }
  try {
    await secureStoreToken(text);
  } catch (reason) {
    console.warn('[auth] Credential store unavailable, keeping the session for this window only:', reason);
  }
  sessionStorage.setItem(SESSION_FALLBACK_KEY, text);
}

export async function readTokenText(): Promise<string> {
  if (!isShell()) return sessionStorage.getItem(DEV_TOKEN_KEY) ?? '';
  try {
    const stored = await secureGetToken();
    if (typeof stored === 'string' && stored !== '') return stored;
  } catch (reason) {
    console.warn('[auth] Could not read the credential store:', reason);
  }
  return sessionStorage.getItem(SESSION_FALLBACK_KEY) ?? '';
}

export async function clearTokenText(): Promise<void> {
  if (!isShell()) {
    sessionStorage.removeItem(DEV_TOKEN_KEY);
    return;
  }
  await secureDeleteToken().catch(() => undefined);
  sessionStorage.removeItem(SESSION_FALLBACK_KEY);
  localStorage.removeItem(LOCAL_FALLBACK_KEY);
}

export async function hasStoredToken(): Promise<boolean> {
  if (!isShell()) return sessionStorage.getItem(DEV_TOKEN_KEY) !== null;
  const stored = await authHasToken().catch(() => false);
  return stored || sessionStorage.getItem(SESSION_FALLBACK_KEY) !== null;
}
