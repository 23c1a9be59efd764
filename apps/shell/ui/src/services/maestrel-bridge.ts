import { type DeploymentConfig, deployment } from '../config/deployment';
import { agentAddresses, agentFetch, jsonObjectOf } from './agent-client';

/** Every content-bridge answer: `success`, and `error` when it failed, plus the operation's own fields. */
export type BridgeAnswer<T extends object> = { success: boolean; error?: string } & Partial<T>;

export interface ServerQueueItem {
  id: string;
  platform: string;
  content: string;
  status: string;
  created_at: string;
}

export type ServerDraft = Record<string, unknown>;

export interface NewContentDraftBody {
  title: string;
  url: string;
  excerpt: string;
  markdown: string;
}

export interface NewSocialDraftBody {
  title: string;
  url: '';
  excerpt: string;
  platform: string;
}

export const SIGN_IN_REQUIRED = 'Sign in required';

/**
 * One content-bridge request. Nothing is sent without a token; an error status, an unreachable
 * service or an unconfigured bridge become a failed answer, so every caller reads one shape.
 * A body that is not a JSON object reads as an answer without `success`: not a success.
 */
async function bridgeRequest<T extends object>(
  address: (a: ReturnType<typeof agentAddresses>) => string,
  accessToken: string | null,
  request: { method?: 'GET' | 'POST' | 'PATCH'; body?: unknown },
  config: DeploymentConfig,
): Promise<BridgeAnswer<T>> {
  if (!accessToken) return { success: false, error: SIGN_IN_REQUIRED } as BridgeAnswer<T>;
  let response: Response;
  try {
    const addresses = agentAddresses(config);
    // Without a bridge base every path would be relative to the chrome's own page.
    response = await agentFetch(addresses.contentBoard === '' ? '' : address(addresses), { ...request, accessToken, keepErrorAnswers: true });
  } catch (reason) {
    return { success: false, error: reason instanceof Error ? reason.message : String(reason) } as BridgeAnswer<T>;
  }
  const body = jsonObjectOf(await response.text()) ?? {};
  if (!response.ok) {
    const error = typeof body['error'] === 'string' && body['error'] !== '' ? body['error'] : `HTTP ${response.status}`;
    return { success: false, error } as BridgeAnswer<T>;
  }
  return { ...body, success: body['success'] === true } as BridgeAnswer<T>;
}

export function createBridgeDraft(body: NewContentDraftBody | NewSocialDraftBody, accessToken: string | null, config: DeploymentConfig = deployment) {
  return bridgeRequest<{ draft_id: string }>((a) => `${a.contentBoard}/draft`, accessToken, { method: 'POST', body }, config);
}

export function listBridgeDrafts(accessToken: string | null, config: DeploymentConfig = deployment) {
  return bridgeRequest<{ drafts: ServerDraft[] }>((a) => `${a.contentBoard}/drafts`, accessToken, {}, config);
}

export function readAutopilotQueue(accessToken: string | null, config: DeploymentConfig = deployment) {
  return bridgeRequest<{ queue: ServerQueueItem[] }>((a) => `${a.autopilot}/autopilot/queue`, accessToken, {}, config);
}

export function setBridgeDraftStatus(id: string, status: string, accessToken: string | null, config: DeploymentConfig = deployment) {
  return bridgeRequest<{ status: string }>((a) => `${a.contentBoard}/draft/${encodeURIComponent(id)}`, accessToken, { method: 'PATCH', body: { status } }, config);
}
