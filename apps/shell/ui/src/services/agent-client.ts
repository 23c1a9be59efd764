import { type DeploymentConfig, configValue, deployment, issuerUrl } from '../config/deployment';

/** A failed agent-service operation; `status` is the HTTP status when there was an answer. */
export class AgentServiceError extends Error {
  override readonly name = 'AgentServiceError';
  readonly status: number | null;

  constructor(message: string, status: number | null) {
    super(message);
    this.status = status;
  }
}

export interface AgentRequest {
  method?: 'GET' | 'POST' | 'PATCH';
  /** JSON body. */
  body?: unknown;
  accessToken?: string | null;
  /** The `Accept` header, for operations whose answer may come in more than one form. */
  accept?: string;
  signal?: AbortSignal;
  /** Hand back answers with an error status instead of failing, for callers that read their body. */
  keepErrorAnswers?: boolean;
}

/**
 * The omni address with its final "/omni" (with or without a trailing "/") replaced; "" when it has
 * none, so that a derived operation can never fall back to the paid omni address itself.
 */
export function besideOmni(omni: string, replacement: string): string {
  const derived = omni.replace(/\/omni\/?$/, replacement);
  return derived === omni ? '' : derived;
}

/** Addresses of every operation, formed from the build-time values. */
export function agentAddresses(config: DeploymentConfig = deployment) {
  const omni = configValue('AI_OMNI_URL', config);
  const bridge = configValue('MAESTREL_BRIDGE_URL', config);
  return {
    issuer: issuerUrl(config),
    ecosystemLaunch: (target: string) => `${issuerUrl(config)}/ecosystem-launch?target=${encodeURIComponent(target)}`,
    omni,
    estimate: besideOmni(omni, '/omni/estimate'),
    creativeImage: besideOmni(omni, '/creative/image'),
    wallet: configValue('WALLET_URL', config),
    contentBoard: bridge,
    autopilotQueue: `${bridge.replace(/\/content-board$/, '')}/autopilot/queue`,
    fablonPublish: configValue('FABLON_PUBLISH_URL', config),
  };
}

/**
 * One request, never retried: a failure belongs to that operation alone and
 * each caller decides its own fallback.
 */
export async function agentFetch(address: string, request: AgentRequest = {}): Promise<Response> {
  // An operation whose address is not configured fails as a request would, and nothing is sent.
  if (address === '') throw new AgentServiceError('Agent service address not configured', null);
  const headers: Record<string, string> = {};
  if (request.accessToken) headers['Authorization'] = `Bearer ${request.accessToken}`;
  if (request.body !== undefined) headers['Content-Type'] = 'application/json';
  if (request.accept !== undefined) headers['Accept'] = request.accept;
  const init: RequestInit = { method: request.method ?? (request.body === undefined ? 'GET' : 'POST'), headers };
  if (request.body !== undefined) init.body = JSON.stringify(request.body);
  if (request.signal !== undefined) init.signal = request.signal;
  let response: Response;
  try {
    response = await fetch(address, init);
  } catch (reason) {
    throw new AgentServiceError(reason instanceof Error ? reason.message : String(reason), null);
  }
  if (!response.ok && request.keepErrorAnswers !== true) throw new AgentServiceError(`HTTP ${response.status}`, response.status);
  return response;
}

export async function agentJson<T>(address: string, request: AgentRequest = {}): Promise<T> {
  const response = await agentFetch(address, request);
  return (await response.json()) as T;
}

export interface SuccessAnswer {
  success?: boolean;
  error?: string;
}

/** The text to show for a failed `success` answer: the service's `error`, else the caller's own text. */
export function failureText(answer: SuccessAnswer | null | undefined, fallback: string): string | null {
  if (answer?.success === true) return null;
  return typeof answer?.error === 'string' && answer.error !== '' ? answer.error : fallback;
}
