import type { IdentityStub } from '../shell/commands';

export const GUEST_EMAIL = 'guest@local.tamberlyx.localhost';
/** For a verified user whose record names neither an e-mail address nor a name. */
export const FALLBACK_EMAIL = 'account@local.tamberlyx.localhost';
export const GUEST_CAPABILITIES: readonly string[] = ['browse:basic', 'ai:local'];

export function guestIdentity(): IdentityStub {
  return { sub: 'guest', email: GUEST_EMAIL, roles: ['public'], capabilities: [...GUEST_CAPABILITIES], loggedIn: false };
}

/** The verified user record of the issuer's "/me" answer. */
export type UserClaims = Record<string, unknown>;

function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

export function identityFromUser(user: UserClaims): IdentityStub {
  const roles = textList(user['roles']);
  const capabilities = [...new Set(textList(user['capabilities']))];
  return {
    sub: nonEmptyText(user['sub']) ?? 'oidc-user',
    email: nonEmptyText(user['email']) ?? nonEmptyText(user['name']) ?? FALLBACK_EMAIL,
    roles: roles.length > 0 ? roles : ['signed_in'],
    capabilities: capabilities.length > 0 ? capabilities : [...GUEST_CAPABILITIES],
    loggedIn: true,
  };
}

export function hasCapability(identity: IdentityStub | null | undefined, capability: string): boolean {
  return identity?.capabilities.includes(capability) ?? false;
}

export type PlanLabel = 'Guest' | 'Enterprise' | 'Pro' | 'Pay as you go' | 'Free';

export function planLabel(identity: IdentityStub | null | undefined): PlanLabel {
  if (identity?.loggedIn !== true) return 'Guest';
  if (hasCapability(identity, 'qor:access')) return 'Enterprise';
  if (hasCapability(identity, 'ai:omni')) return 'Pro';
  if (hasCapability(identity, 'payg:cloud')) return 'Pay as you go';
  return 'Free';
}
