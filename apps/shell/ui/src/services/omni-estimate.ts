import { type DeploymentConfig, deployment } from '../config/deployment';
import { agentAddresses, agentJson } from './agent-client';
import { creditsPage } from './wallet';

/** What the service expects a cloud request to cost, and whether the wallet covers it. */
export interface CostEstimate {
  [field: string]: unknown;
  estimatedCredits: number;
  balance: number;
  sufficient: boolean;
  creditsUrl: string;
  purchasedBalance?: unknown;
  subscriptionBalance?: unknown;
  displayName?: unknown;
}

function numberOr0(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

export function costEstimate(body: Record<string, unknown>, config: DeploymentConfig = deployment): CostEstimate {
  return {
    ...body,
    estimatedCredits: numberOr0(body['estimatedCredits']),
    balance: numberOr0(body['balance']),
    // Only an explicit "no" counts as short: the service may leave the field out.
    sufficient: body['sufficient'] !== false,
    creditsUrl: text(body['creditsUrl']) ?? text(body['topupUrl']) ?? creditsPage(config),
  };
}

/** The estimate for one message; rejects when the request fails or the service says `success` false. */
export async function requestCostEstimate(message: string, pageContext: string, accessToken: string, config: DeploymentConfig = deployment): Promise<CostEstimate> {
  const body: unknown = await agentJson<unknown>(agentAddresses(config).estimate, { body: { message, pageContext }, accessToken });
  if (typeof body !== 'object' || body === null || Array.isArray(body)) throw new Error('Cost estimate is not a JSON object');
  const record = body as Record<string, unknown>;
  if (record['success'] === false) throw new Error(typeof record['error'] === 'string' ? record['error'] : 'Cost estimate refused');
  return costEstimate(record, config);
}
