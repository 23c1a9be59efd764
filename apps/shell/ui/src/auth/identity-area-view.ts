import type { BuildInfo, IdentityStub } from '../shell/commands';
import type { WalletSummary } from '../services/wallet';
import { planLabel } from './identity';

export interface IdentityAreaView {
  /** Null when no chip is shown (signed out). */
  walletChip: { text: string; title: string } | null;
  channelVersion: string;
  accountLabel: string;
  /** Tooltip of the account label: whose account and which plan. */
  accountTitle: string;
  button: { label: string; disabled: boolean; action: 'none' | 'sign-in' | 'sign-out' };
}

export interface IdentityAreaInput {
  hydrated: boolean;
  identity: IdentityStub | null;
  buildInfo: BuildInfo | null;
  wallet: WalletSummary | null;
  creditsPage: string;
}

export function identityAreaView(input: IdentityAreaInput): IdentityAreaView {
  const signedIn = input.hydrated && input.identity?.loggedIn === true;
  const wallet = input.wallet;
  const channelVersion = `${input.buildInfo?.channel ?? 'public'} · v${input.buildInfo?.version ?? '0.1.21'}`;
  return {
    walletChip: signedIn
      ? {
          text: wallet === null ? '…' : `${wallet.balance.toFixed(2)} ${wallet.currency}`,
          title: `QK wallet — top up at ${wallet?.creditsUrl ?? input.creditsPage}`,
        }
      : null,
    channelVersion,
    accountLabel: !input.hydrated ? 'Loading' : signedIn ? input.identity!.email : 'Guest',
    accountTitle: signedIn ? `${input.identity!.email} · ${planLabel(input.identity)}` : planLabel(null),
    button: !input.hydrated
      ? { label: '...', disabled: true, action: 'none' }
      : signedIn
        ? { label: 'Sign out', disabled: false, action: 'sign-out' }
        : { label: 'Sign in', disabled: false, action: 'sign-in' },
  };
}
