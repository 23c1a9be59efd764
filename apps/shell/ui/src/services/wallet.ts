import { type DeploymentConfig, deployment, ecosystemDestinations, joinPath, configValue } from '../config/deployment';
import { agentAddresses, agentJson } from './agent-client';

export interface WalletSummary {
  balance: number;
  purchasedBalance?: number;
  subscriptionBalance?: number;
  currency: string;
  lifetimeEarned?: unknown;
  lifetimeSpent?: unknown;
  paygEnabled?: unknown;
  cloudBillingRequired?: unknown;
  creditsUrl: string;
  registerUrl: string;
  kestrumUrl?: unknown;
}

export function creditsPage(config: DeploymentConfig = deployment): string {
  return ecosystemDestinations(config).pay.address;
}

function optionalNumber(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === 'string' && value !== '' ? value : fallback;
}

export function walletSummary(body: Record<string, unknown>, config: DeploymentConfig = deployment): WalletSummary {
  const summary: WalletSummary = {
    balance: optionalNumber(body['balance']) ?? 0,
    currency: textOr(body['currency'], 'Credits'),
    creditsUrl: textOr(body['creditsUrl'], creditsPage(config)),
    registerUrl: textOr(body['registerUrl'], joinPath(configValue('KESTRUM_URL', config), '/register')),
  };
  const purchased = optionalNumber(body['purchasedBalance']);
  const subscription = optionalNumber(body['subscriptionBalance']);
  if (purchased !== undefined) summary.purchasedBalance = purchased;
  if (subscription !== undefined) summary.subscriptionBalance = subscription;
  for (const key of ['lifetimeEarned', 'lifetimeSpent', 'paygEnabled', 'cloudBillingRequired', 'kestrumUrl'] as const) {
    if (key in body) summary[key] = body[key];
  }
  return summary;
}

/** The wallet, or null: without a token, and on any failure, there is nothing to show. */
export async function readWallet(accessToken: string | null, config: DeploymentConfig = deployment): Promise<WalletSummary | null> {
  if (!accessToken) return null;
  try {
    const body = await agentJson<Record<string, unknown>>(agentAddresses(config).wallet, { accessToken });
    if (typeof body !== 'object' || body === null || body['success'] === false) return null;
    return walletSummary(body, config);
  } catch {
    return null;
  }
}
