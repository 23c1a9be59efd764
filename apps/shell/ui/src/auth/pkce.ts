import { type DeploymentConfig, configValue, deployment, issuerUrl } from '../config/deployment';

/** Sign-in values fixed at build time. */
export interface SignInConfig {
  issuer: string;
  clientId: string;
  redirectUri: string;
  scope: string;
}

export function signInConfig(config: DeploymentConfig = deployment): SignInConfig {
  return {
    issuer: issuerUrl(config),
    clientId: configValue('OIDC_CLIENT_ID', config),
    redirectUri: configValue('OIDC_REDIRECT_URI', config),
    scope: configValue('OIDC_SCOPE', config),
  };
}

export function isSignInConfigured(c: SignInConfig): boolean {
  return c.issuer !== '' && c.clientId !== '' && c.redirectUri !== '';
}

/** Unpadded base64url, the form PKCE and state values travel in. */
export function base64Url(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** 32 random bytes: 43 characters of base64url. */
export function randomToken(random: Pick<Crypto, 'getRandomValues'> = crypto): string {
  return base64Url(random.getRandomValues(new Uint8Array(32)));
}

export async function challengeFor(verifier: string, subtle: Pick<SubtleCrypto, 'digest'> = crypto.subtle): Promise<string> {
  const digest = await subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return base64Url(new Uint8Array(digest));
}

/** The authorisation address; the issuer reads its parameters in this order. */
export function authorizeUrl(c: SignInConfig, state: string, challenge: string): string {
  const query = new URLSearchParams([
    ['client_id', c.clientId],
    ['response_type', 'code'],
    ['redirect_uri', c.redirectUri],
    ['scope', c.scope],
    ['state', state],
    ['code_challenge', challenge],
    ['code_challenge_method', 'S256'],
  ]);
  return `${c.issuer}/authorize?${query.toString()}`;
}
