import { type DeploymentConfig, deployment } from '../config/deployment';
import { agentAddresses, agentFetch } from './agent-client';
import { walletErrorOf } from './wallet-error';

// The Page Assistant's question about the open page, answered in one JSON reply.

/** The body exactly as it is sent, so the cost dialog can show what leaves the machine. */
export function pageAnswerBody(message: string, pageContext: string, cloudConsent: boolean) {
  return { message, pageContext, cloudConsent, metadata: { source: 'tamberlyx-browser-page-assistant', cloudConsent } };
}

export interface PageAnswerRequest {
  message: string;
  pageContext: string;
  cloudConsent: boolean;
  accessToken: string | null;
}

export async function requestPageAnswer(request: PageAnswerRequest, config: DeploymentConfig = deployment): Promise<string> {
  const response = await agentFetch(agentAddresses(config).omni, {
    body: pageAnswerBody(request.message, request.pageContext, request.cloudConsent),
    accessToken: request.accessToken,
    accept: 'application/json',
    keepErrorAnswers: true,
  });
  if (!response.ok) {
    throw walletErrorOf(response.status, await response.text(), config) ?? new Error(`Omni API failed (${response.status})`);
  }
  const body: unknown = await response.json();
  const answer = typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : {};
  if (typeof answer['response'] === 'string') return answer['response'];
  if (typeof answer['message'] === 'string') return answer['message'];
  return '';
}
