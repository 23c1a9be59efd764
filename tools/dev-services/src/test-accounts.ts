// The accounts a tester can sign in as on the development login page, one per plan the chrome tells
// apart. The chrome derives the plan from the capabilities alone, so each account carries exactly the
// capabilities that make its plan, and "basic" carries none to exercise the chrome's fallbacks.

export interface WalletBalances {
  readonly subscriptionBalance: number;
  readonly purchasedBalance: number;
}

export interface TestAccount {
  readonly id: string;
  readonly plan: string;
  readonly note: string;
  readonly sub: string;
  readonly email: string;
  readonly name: string;
  /** Absent on the account that tests the chrome's defaults for a user record without them. */
  readonly roles?: readonly string[];
  readonly capabilities?: readonly string[];
  readonly wallet: WalletBalances;
  /** How the assistant refuses this account's paid answers whatever its balance, for testing the chrome's wallet errors. */
  readonly omniRefusal?: OmniRefusal;
}

/** The wallet error codes the assistant answers with: 402 for missing credits, 403 for a missing wallet. */
export type OmniRefusal = 'INSUFFICIENT_CREDITS' | 'WALLET_REQUIRED';

const FREE = ['browse:basic', 'ai:local', 'sso:ecosystem', 'wallet:read', 'wallet:topup', 'userkestrum:access'];
const PAYG = [...FREE, 'payg:cloud'];
const PRO = [...PAYG, 'ai:omni', 'cli:terminal', 'fablon:access', 'lorvik:access', 'maestrel:access'];
const ENTERPRISE = [...PRO, 'qor:access', 'b2c:kestrum'];

const DOMAIN = 'tamberlyx.localhost';

export const TEST_ACCOUNTS: readonly TestAccount[] = [
  {
    id: 'basic',
    plan: 'Guest-like',
    note: 'Signed in, but the user record has no roles or capabilities',
    sub: 'dev-basic',
    email: `basic@${DOMAIN}`,
    name: 'Basic Tester',
    wallet: { subscriptionBalance: 0, purchasedBalance: 0 },
  },
  {
    id: 'free',
    plan: 'Free',
    note: 'Ecosystem sign-in and an empty wallet',
    sub: 'dev-free',
    email: `free@${DOMAIN}`,
    name: 'Free Tester',
    roles: ['user'],
    capabilities: FREE,
    wallet: { subscriptionBalance: 0, purchasedBalance: 0 },
  },
  {
    id: 'payg',
    plan: 'Pay as you go',
    note: 'Cloud AI paid from a small prepaid balance (2.50)',
    sub: 'dev-payg',
    email: `payg@${DOMAIN}`,
    name: 'Payg Tester',
    roles: ['user'],
    capabilities: PAYG,
    wallet: { subscriptionBalance: 0, purchasedBalance: 2.5 },
  },
  {
    id: 'pro',
    plan: 'Pro',
    note: 'Cloud AI, CLI, Fablon, Lorvik and Maestrel',
    sub: 'dev-pro',
    email: `pro@${DOMAIN}`,
    name: 'Pro Tester',
    roles: ['user', 'professional'],
    capabilities: PRO,
    wallet: { subscriptionBalance: 100, purchasedBalance: 20.5 },
  },
  {
    id: 'enterprise',
    plan: 'Enterprise',
    note: 'Everything in Pro plus Qor administration',
    sub: 'dev-enterprise',
    email: `enterprise@${DOMAIN}`,
    name: 'Enterprise Tester',
    roles: ['user', 'enterprise', 'admin'],
    capabilities: ENTERPRISE,
    wallet: { subscriptionBalance: 4000, purchasedBalance: 1000 },
  },
  {
    id: 'overdrawn',
    plan: 'Pay as you go',
    note: 'The estimate passes, every cloud answer is refused with 402',
    sub: 'dev-overdrawn',
    email: `overdrawn@${DOMAIN}`,
    name: 'Overdrawn Tester',
    roles: ['user'],
    capabilities: PAYG,
    wallet: { subscriptionBalance: 0, purchasedBalance: 5 },
    omniRefusal: 'INSUFFICIENT_CREDITS',
  },
  {
    id: 'no-wallet',
    plan: 'Pro',
    note: 'Pro without a wallet: cloud answers are refused with 403',
    sub: 'dev-no-wallet',
    email: `no-wallet@${DOMAIN}`,
    name: 'Walletless Tester',
    roles: ['user', 'professional'],
    capabilities: PRO,
    wallet: { subscriptionBalance: 100, purchasedBalance: 0 },
    omniRefusal: 'WALLET_REQUIRED',
  },
];

export function findAccount(id: string): TestAccount | undefined {
  return TEST_ACCOUNTS.find((account) => account.id === id);
}

export function hasCapability(account: TestAccount, capability: string): boolean {
  return account.capabilities?.includes(capability) ?? false;
}
