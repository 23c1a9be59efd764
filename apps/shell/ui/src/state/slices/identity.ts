import type { OidcCallback } from '../../auth/auth-session';
import type { SignInActions } from '../../auth/sign-in-actions';
import type { TokenSet } from '../../auth/token-set';
import type { IdentityStub } from '../../shell/commands';
import type { SliceContext } from './slice-context';

export interface IdentitySlice {
  identity: IdentityStub | null;
  loginWithOidc(): Promise<void>;
  handleOidcCallback(callback: OidcCallback): Promise<void>;
  logout(): Promise<void>;
  /** Forgets the sign-in in progress and closes the sign-in window. */
  cancelLogin(): Promise<void>;
  /** The signed-in tokens, renewed when due, or null. */
  currentTokens(): Promise<TokenSet | null>;
  /** The current access token, null when signed out. */
  accessToken(): Promise<string | null>;
}

export function createIdentitySlice({ auth, accessToken }: SliceContext, signIn: SignInActions): IdentitySlice {
  return {
    identity: null,
    loginWithOidc: signIn.loginWithOidc,
    handleOidcCallback: signIn.handleOidcCallback,
    logout: signIn.logout,
    cancelLogin: () => auth.cancelLogin(),
    currentTokens: () => auth.currentTokens(),
    accessToken,
  };
}
