import { type TestAccount, hasCapability } from './test-accounts.ts';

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

export function walletSummary(account: TestAccount, sites: SiteAddresses) {
  const { subscriptionBalance, purchasedBalance } = account.wallet;
  return {
    success: true,
    balance: subscriptionBalance + purchasedBalance,
    subscriptionBalance,
    purchasedBalance,
    currency: 'Credits',
    lifetimeEarned: subscriptionBalance,
    lifetimeSpent: 0,
    paygEnabled: hasCapability(account, 'payg:cloud'),
    cloudBillingRequired: !hasCapability(account, 'ai:omni'),
    ...sites,
  };
}

export function costEstimate(account: TestAccount, sites: SiteAddresses) {
  const { balance, subscriptionBalance, purchasedBalance } = walletSummary(account, sites);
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
