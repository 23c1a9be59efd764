import { type DeploymentConfig, deployment } from '../config/deployment';
import { agentAddresses, agentFetch, jsonObjectOf } from './agent-client';

export interface CreativeImageRequest {
  prompt: string;
  width: number;
  height: number;
}

export interface CreativeAnswer {
  success: boolean;
  error?: string;
  errorCode?: string;
  registerUrl?: string;
  imageDataUrl?: string;
  enhancedPrompt?: string;
  creditsCharged?: number;
  balanceAfter?: number;
}

export const INVALID_RESPONSE = 'INVALID_RESPONSE';

/**
 * One paid image request. A body that is not JSON (a proxy's HTML error page) is a failure of its
 * own kind; a network failure is thrown for the caller to show.
 */
export async function requestCreativeImage(request: CreativeImageRequest, accessToken: string, config: DeploymentConfig = deployment): Promise<CreativeAnswer> {
  const response = await agentFetch(agentAddresses(config).creativeImage, {
    body: { prompt: request.prompt.trim(), width: request.width, height: request.height },
    accessToken,
    keepErrorAnswers: true,
  });
  const body = jsonObjectOf(await response.text());
  if (body === null) {
    return { success: false, error: `Creative service returned an invalid response (HTTP ${response.status})`, errorCode: INVALID_RESPONSE };
  }
  if (!response.ok) {
    const error = typeof body['error'] === 'string' && body['error'] !== '' ? body['error'] : `HTTP ${response.status}`;
    return { ...(body as Partial<CreativeAnswer>), success: false, error };
  }
  return { ...(body as Partial<CreativeAnswer>), success: body['success'] === true };
}
