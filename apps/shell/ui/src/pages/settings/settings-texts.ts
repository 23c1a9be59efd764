import { planLabel } from '../../auth/identity';
import { type DeploymentConfig, configValue, deployment } from '../../config/deployment';
import type { BuildInfo, IdentityStub } from '../../shell/commands';
import type { WalletSummary } from '../../services/wallet';
import { creditsPage } from '../../services/wallet';

export const GUEST_ACCOUNT_TEXT = 'Guest — browse freely. Create a free User Kestrum account to load QK credits and pay per use for cloud AI.';

export function accountText(identity: IdentityStub | null): string {
  if (identity?.loggedIn !== true) return GUEST_ACCOUNT_TEXT;
  return `Signed in as ${identity.email} · ${planLabel(identity)}`;
}

/** The wallet line, or null when there is no wallet to show. */
export function walletText(wallet: WalletSummary | null): string | null {
  if (wallet === null) return null;
  const parts =
    wallet.subscriptionBalance !== undefined && wallet.purchasedBalance !== undefined
      ? ` (${wallet.subscriptionBalance.toFixed(2)} monthly · ${wallet.purchasedBalance.toFixed(2)} prepaid)`
      : '';
  return `QK credits: ${wallet.balance.toFixed(2)} ${wallet.currency}${parts} · Tamberlyx cloud AI uses credits from your wallet (subscription credits first).`;
}

export function versionText(buildInfo: BuildInfo | null): string {
  return `Orlaya Browser ${buildInfo?.version ?? '0.1.20'} · channel ${buildInfo?.channel ?? 'public'}`;
}

function hostOf(address: string): string {
  try {
    return new URL(address).host;
  } catch {
    return address;
  }
}

export function ecosystemNote(config: DeploymentConfig = deployment): string {
  return `Kestrum & Pay tabs open ${hostOf(configValue('KESTRUM_URL', config))} (wallet). Top-up at ${creditsPage(config)}.`;
}

export const SHORTCUT_LINES = ['Ctrl+T — New tab', 'Ctrl+W — Close tab', 'Ctrl+Shift+T — Reopen closed tab', 'Ctrl+L — Focus address bar', 'F12 — DevTools drawer'] as const;
