import { type TestAccount, type WalletBalances, hasCapability } from './test-accounts.ts';

// QK-credit read-outs for the signed-in test account: its balance and what a cloud request would cost.

/** What one cloud answer costs here; the Pay-as-you-go account can afford a few, Free none. */
export const CLOUD_REQUEST_CREDITS = 0.5;

export interface SiteAddresses {
  readonly creditsUrl: string;
  readonly registerUrl: string;
  readonly kestrumUrl: string;
}

export function siteAddresses(origin: string): SiteAddresses {
  const kestrumUrl = `${origin}/sites/kestrum`;
  return { creditsUrl: `${kestrumUrl}/credits`, registerUrl: `${kestrumUrl}/register`, kestrumUrl };
}

// Credits are kept in hundredths so that repeated charges never drift away from two decimals.
const toCents = (credits: number) => Math.round(credits * 100);

/**
 * The accounts' balances for one running service: they start from the account's wallet and go down
 * as cloud answers are charged, so a test can watch the chrome's read-out change.
 */
export class WalletLedger {
  readonly #cents = new Map<string, { subscription: number; purchased: number }>();

  #entry(account: TestAccount) {
    let entry = this.#cents.get(account.id);
    if (entry === undefined) {
      entry = { subscription: toCents(account.wallet.subscriptionBalance), purchased: toCents(account.wallet.purchasedBalance) };
      this.#cents.set(account.id, entry);
    }
    return entry;
  }

  balances(account: TestAccount): WalletBalances {
    const { subscription, purchased } = this.#entry(account);
    return { subscriptionBalance: subscription / 100, purchasedBalance: purchased / 100 };
  }

  /** Takes subscription credits first, then prepaid; false (and nothing taken) when both together fall short. */
  charge(account: TestAccount, credits: number): boolean {
    const entry = this.#entry(account);
    const cost = toCents(credits);
    if (entry.subscription + entry.purchased < cost) return false;
    const fromSubscription = Math.min(entry.subscription, cost);
    entry.subscription -= fromSubscription;
    entry.purchased -= cost - fromSubscription;
    return true;
  }
}

export function walletSummary(account: TestAccount, balances: WalletBalances, sites: SiteAddresses) {
  const { subscriptionBalance, purchasedBalance } = balances;
  return {
    success: true,
    balance: (toCents(subscriptionBalance) + toCents(purchasedBalance)) / 100,
    subscriptionBalance,
    purchasedBalance,
    currency: 'Credits',
    lifetimeEarned: account.wallet.subscriptionBalance,
    lifetimeSpent: (toCents(account.wallet.subscriptionBalance + account.wallet.purchasedBalance) - toCents(subscriptionBalance + purchasedBalance)) / 100,
    paygEnabled: hasCapability(account, 'payg:cloud'),
    cloudBillingRequired: !hasCapability(account, 'ai:omni'),
    ...sites,
  };
}

export function costEstimate(account: TestAccount, balances: WalletBalances, sites: SiteAddresses) {
  const { balance, subscriptionBalance, purchasedBalance } = walletSummary(account, balances, sites);
  return {
    success: true,
    estimatedCredits: CLOUD_REQUEST_CREDITS,
    balance,
    subscriptionBalance,
    purchasedBalance,
    sufficient: balance >= CLOUD_REQUEST_CREDITS,
    displayName: 'Development model',
    creditsUrl: sites.creditsUrl,
  };
}
