import { afterEach, describe, expect, it, vi } from 'vitest';
import type { WalletSummary } from '../services/wallet';
import type { IdentityStub } from '../shell/commands';
import { identityAreaView } from './identity-area-view';
import { FALLBACK_EMAIL, guestIdentity, identityFromUser, planLabel } from './identity';
import { serializeTokenSet } from './token-set';
import { pollWallet } from './wallet-polling';

const signedIn = (capabilities: string[], email = 'a@tamberlyx.example'): IdentityStub => ({ sub: 's', email, roles: ['signed_in'], capabilities, loggedIn: true });

describe('identity from the verified user', () => {
  it.each([
    { case: 'a full record', user: { sub: 'u1', email: 'e@x', name: 'N', roles: ['admin'], capabilities: ['ai:omni', 'ai:omni', 'wallet:read'] }, want: { sub: 'u1', email: 'e@x', roles: ['admin'], capabilities: ['ai:omni', 'wallet:read'] } },
    { case: 'no e-mail: the name', user: { sub: 'u1', name: 'Ada' }, want: { email: 'Ada' } },
    { case: 'neither e-mail nor name', user: { sub: 'u1', email: '' }, want: { email: FALLBACK_EMAIL } },
    { case: 'no roles or capabilities', user: { sub: 'u1' }, want: { roles: ['signed_in'], capabilities: ['browse:basic', 'ai:local'] } },
    { case: 'empty roles and capabilities', user: { sub: 'u1', roles: [], capabilities: [] }, want: { roles: ['signed_in'], capabilities: ['browse:basic', 'ai:local'] } },
    { case: 'capabilities that are not a list', user: { sub: 'u1', capabilities: 'ai:omni' }, want: { capabilities: ['browse:basic', 'ai:local'] } },
    { case: 'no sub', user: { email: 'e@x' }, want: { sub: 'oidc-user' } },
  ])('$case', ({ user, want }) => {
    expect(identityFromUser(user)).toMatchObject({ ...want, loggedIn: true });
  });

  it('the guest is built here, with its own capabilities', () => {
    expect(guestIdentity()).toMatchObject({ sub: 'guest', roles: ['public'], capabilities: ['browse:basic', 'ai:local'], loggedIn: false });
  });
});

describe('plan label', () => {
  it.each([
    { case: 'no identity', identity: null, plan: 'Guest' },
    { case: 'guest even with cloud capabilities', identity: { ...signedIn(['ai:omni']), loggedIn: false }, plan: 'Guest' },
    { case: 'qor:access', identity: signedIn(['payg:cloud', 'ai:omni', 'qor:access']), plan: 'Enterprise' },
    { case: 'ai:omni with payg:cloud', identity: signedIn(['payg:cloud', 'ai:omni']), plan: 'Pro' },
    { case: 'payg:cloud only', identity: signedIn(['browse:basic', 'payg:cloud']), plan: 'Pay as you go' },
    { case: 'basic capabilities', identity: signedIn(['browse:basic', 'ai:local']), plan: 'Free' },
  ])('$case → $plan', ({ identity, plan }) => {
    expect(planLabel(identity)).toBe(plan);
  });
});

describe('identity area', () => {
  const wallet: WalletSummary = { balance: 12.5, currency: 'QK', creditsUrl: 'https://k.example/credits', registerUrl: '' };
  const base = { buildInfo: null, wallet: null, creditsPage: 'https://k.example/default-credits' };
  it.each([
    { case: 'before start-up', input: { hydrated: false, identity: null }, want: { walletChip: null, accountLabel: 'Loading', button: { label: '...', disabled: true, action: 'none' }, channelVersion: 'public · v0.1.21' } },
    { case: 'guest', input: { hydrated: true, identity: guestIdentity(), buildInfo: { channel: 'internal', version: '0.1.23', features: [] } }, want: { walletChip: null, accountLabel: 'Guest', accountTitle: 'Guest', button: { label: 'Sign in', disabled: false, action: 'sign-in' }, channelVersion: 'internal · v0.1.23' } },
    { case: 'signed in, wallet unknown', input: { hydrated: true, identity: signedIn([]) }, want: { walletChip: { text: '…', title: 'QK wallet — top up at https://k.example/default-credits' }, accountLabel: 'a@tamberlyx.example', accountTitle: 'a@tamberlyx.example · Free', button: { label: 'Sign out', disabled: false, action: 'sign-out' } } },
    { case: 'signed in, wallet known', input: { hydrated: true, identity: signedIn(['wallet:read']), wallet }, want: { walletChip: { text: '12.50 QK', title: 'QK wallet — top up at https://k.example/credits' }, accountTitle: 'a@tamberlyx.example · Free' } },
  ])('$case', ({ input, want }) => {
    expect(identityAreaView({ ...base, ...input })).toMatchObject(want);
  });
});

describe('wallet polling', () => {
  afterEach(() => vi.useRealTimers());
  const wallet: WalletSummary = { balance: 1, currency: 'Credits', creditsUrl: '', registerUrl: '' };

  it.each([
    { case: 'signed in with wallet:read', identity: signedIn(['wallet:read']), reads: [1, 2, 3] },
    { case: 'signed in without wallet:read', identity: signedIn(['ai:omni']), reads: [0, 0, 0] },
    { case: 'guest', identity: { ...signedIn(['wallet:read']), loggedIn: false }, reads: [0, 0, 0] },
  ])('$case reads at once and then every minute: $reads', async ({ identity, reads }) => {
    vi.useFakeTimers();
    const read = vi.fn(async () => wallet);
    const seen: Array<WalletSummary | null> = [];
    const stop = pollWallet(identity, read, (w) => seen.push(w));
    const counts = [read.mock.calls.length];
    await vi.advanceTimersByTimeAsync(60_000);
    counts.push(read.mock.calls.length);
    await vi.advanceTimersByTimeAsync(60_000);
    counts.push(read.mock.calls.length);
    stop();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(counts).toEqual(reads);
    expect(read).toHaveBeenCalledTimes(reads[2]!);
    expect(seen.at(-1)).toBe(reads[2] === 0 ? null : wallet);
  });

  it('an answer arriving after the identity changed is dropped', async () => {
    let answer!: (w: WalletSummary) => void;
    const seen: Array<WalletSummary | null> = [];
    const stop = pollWallet(signedIn(['wallet:read']), () => new Promise((resolve) => (answer = resolve)), (w) => seen.push(w));
    stop();
    answer(wallet);
    await Promise.resolve();
    expect(seen).toEqual([null]);
  });
});

describe('stored token text', () => {
  it.each([
    { case: 'an ID token equal to the access token is left out', tokens: { accessToken: 'a', idToken: 'a', refreshToken: 'r' }, text: '{"accessToken":"a","refreshToken":"r"}' },
    { case: 'absent fields are left out', tokens: { accessToken: 'a', idToken: 'i', expiresIn: 60 }, text: '{"accessToken":"a","idToken":"i","expiresIn":60}' },
  ])('$case', ({ tokens, text }) => {
    expect(serializeTokenSet(tokens)).toBe(text);
  });
});
