import { type DeploymentConfig, deployment } from '../config/deployment';
import type { CostEstimate } from '../services/omni-estimate';
import { creditsPage } from '../services/wallet';
import { type CloudChoice, type CloudCostRequest, type OutgoingRequest, costRequestFrom } from './cloud-cost';

export interface ConfirmationDeps {
  signedIn: boolean;
  accessToken(): Promise<string | null>;
  estimate(message: string, pageContext: string, accessToken: string): Promise<CostEstimate>;
  /** Opens the dialog and waits for the user's choice. */
  ask(request: CloudCostRequest): Promise<CloudChoice>;
  config?: DeploymentConfig;
}

export interface ConfirmationRequest {
  featureLabel: string;
  outgoing: OutgoingRequest;
  /** What an unavailable estimate means: the search stops with an error, the Page Assistant answers locally. */
  withoutEstimate: 'fail' | 'local';
}

export function estimateUnavailableText(config: DeploymentConfig = deployment): string {
  return `Cloud cost preview unavailable. Check your funded wallet at ${creditsPage(config)}. No AI request was sent.`;
}

/**
 * The user's answer to a paid cloud request. Nothing is asked, and "local" answered, without a
 * signed-in user and a token; the dialog shows the service's estimate.
 */
export async function confirmCloudRequest(request: ConfirmationRequest, deps: ConfirmationDeps): Promise<CloudChoice> {
  if (!deps.signedIn) return 'local';
  const token = await deps.accessToken();
  if (!token) return 'local';
  let estimate: CostEstimate;
  try {
    estimate = await deps.estimate(request.outgoing.message, request.outgoing.pageContext, token);
  } catch (reason) {
    if (request.withoutEstimate === 'local') return 'local';
    throw new Error(estimateUnavailableText(deps.config), { cause: reason });
  }
  return deps.ask(costRequestFrom(estimate, request.featureLabel, request.outgoing));
}
