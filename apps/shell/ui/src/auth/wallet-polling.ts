import type { IdentityStub } from '../shell/commands';
import type { WalletSummary } from '../services/wallet';
import { hasCapability } from './identity';

export const WALLET_POLL_MS = 60_000;

/**
 * Reads the wallet at once and then every minute for one identity; the returned
 * stop function ends it and drops any answer still on its way.
 */
export function pollWallet(
  identity: IdentityStub | null,
  read: () => Promise<WalletSummary | null>,
  onWallet: (wallet: WalletSummary | null) => void,
  intervalMs = WALLET_POLL_MS,
): () => void {
  onWallet(null);
  if (identity?.loggedIn !== true || !hasCapability(identity, 'wallet:read')) return () => {};
  let stopped = false;
  const once = () => {
    read()
      .then((wallet) => {
        if (!stopped) onWallet(wallet);
      })
      .catch((reason: unknown) => console.warn('[wallet] read failed:', reason));
  };
  once();
  const timer = setInterval(once, intervalMs);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}
