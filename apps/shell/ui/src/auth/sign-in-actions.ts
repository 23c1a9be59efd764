import { type IdentityStub, saveStore } from '../shell/commands';
import type { AuthSession, OidcCallback } from './auth-session';
import { guestIdentity, identityFromUser } from './identity';
import { SessionVerificationError } from './issuer';

export const SIGN_IN_PENDING = 'Complete sign-in in the Tamberlyx login window…';
export const SIGNED_IN = 'Signed in via Tamberlyx SSO';
export const SIGNED_OUT = 'Signed out';

export interface SignInTargets {
  setIdentity(identity: IdentityStub): void;
  showStatus(message: string | null, durationMs?: number): void;
  closeDialog(): void;
}

function messageOf(reason: unknown): string {
  return reason instanceof Error ? reason.message : typeof reason === 'string' ? reason : '';
}

export function callbackKey(callback: OidcCallback): string {
  return JSON.stringify([callback.state, callback.code, callback.error]);
}

/** What the chrome's sign-in, callback and sign-out actions do on top of the protocol. */
export function createSignInActions(auth: AuthSession, targets: SignInTargets) {
  // The same callback may arrive as a native event and as a deep link; it is processed once.
  let last: { key: string; result: Promise<void> } | null = null;

  // A session the issuer refuses to renew is over: the chrome must stop showing the account,
  // or it would claim a sign-in that no request can use any more. No message: nothing failed.
  auth.onSessionEnded(() => {
    targets.setIdentity(guestIdentity());
    saveStore('session', null).catch((reason: unknown) => console.warn('[auth] Could not store the signed-out session:', reason));
  });

  async function processCallback(callback: OidcCallback): Promise<void> {
    try {
      const identity = identityFromUser(await auth.completeLogin(callback));
      await saveStore('session', { loggedIn: true, email: identity.email, sub: identity.sub, capabilities: identity.capabilities, authMethod: 'oidc' });
      await auth.cancelLogin();
      targets.closeDialog();
      targets.setIdentity(identity);
      targets.showStatus(SIGNED_IN, 3000);
    } catch (reason) {
      await auth.cancelLogin();
      targets.showStatus(messageOf(reason) || 'SSO login failed');
      throw reason;
    }
  }

  async function signOutTokensAndSession(): Promise<void> {
    await auth.signOutTokens();
    await saveStore('session', null);
  }

  return {
    async loginWithOidc(): Promise<void> {
      await auth.startLogin();
      targets.showStatus(SIGN_IN_PENDING);
    },

    handleOidcCallback(callback: OidcCallback): Promise<void> {
      const key = callbackKey(callback);
      if (last?.key !== key) last = { key, result: processCallback(callback) };
      return last.result;
    },

    async logout(): Promise<void> {
      await auth.signOutTokens();
      await auth.cancelLogin();
      await saveStore('session', null);
      targets.setIdentity(guestIdentity());
      targets.showStatus(SIGNED_OUT, 2000);
    },

    /**
     * The identity to start with: signed in only when a stored token still verifies.
     * A refused token signs out; an unreachable issuer keeps it for later.
     */
    async restoreIdentity(): Promise<IdentityStub> {
      let tokens;
      try {
        tokens = await auth.currentTokens();
      } catch (reason) {
        console.warn('Orlaya Browser startup fallback: OIDC tokens', reason);
        return guestIdentity();
      }
      if (tokens === null) return guestIdentity();
      try {
        return identityFromUser(await auth.verify(tokens.accessToken));
      } catch (reason) {
        if (reason instanceof SessionVerificationError && (reason.status === 401 || reason.status === 403)) {
          await signOutTokensAndSession();
        } else {
          console.warn('[auth] Session verification unavailable:', reason);
        }
        return guestIdentity();
      }
    },
  };
}

export type SignInActions = ReturnType<typeof createSignInActions>;
