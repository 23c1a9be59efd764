import { listen } from '../shell/bridge';
import type { OidcCallback } from './auth-session';

export const OIDC_CALLBACK_EVENT = 'tamberlyx-oidc-callback';

function textOrNull(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

export function callbackFromPayload(payload: unknown): OidcCallback {
  const record = typeof payload === 'object' && payload !== null ? (payload as Record<string, unknown>) : {};
  return {
    code: textOrNull(record['code']),
    state: textOrNull(record['state']),
    error: textOrNull(record['error']),
    errorDescription: textOrNull(record['errorDescription']),
  };
}

/** Hands every sign-in callback from the native side to the chrome; failures were already shown. */
export function listenForSignInCallbacks(handle: (callback: OidcCallback) => Promise<void>, closeDialog: () => void): () => void {
  return listen(OIDC_CALLBACK_EVENT, (payload) => {
    handle(callbackFromPayload(payload))
      .then(closeDialog)
      .catch((reason: unknown) => console.error('[auth] Sign-in callback failed:', reason));
  });
}
