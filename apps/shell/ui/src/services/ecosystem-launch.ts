import { type DeploymentConfig, deployment, ecosystemDestinations, isEcosystemKey, issuerUrl } from '../config/deployment';
import { agentAddresses, agentJson } from './agent-client';

/** The signed-in hand-off address for an ecosystem site; never fails, falls back to the canonical address. */
export async function ecosystemLaunchUrl(key: string, accessToken: string | null, config: DeploymentConfig = deployment): Promise<string> {
  const canonical = isEcosystemKey(key) ? ecosystemDestinations(config)[key].address : '';
  if (!accessToken || issuerUrl(config) === '') return canonical;
  try {
    const answer = await agentJson<{ url?: unknown }>(agentAddresses(config).ecosystemLaunch(key), { accessToken });
    return typeof answer.url === 'string' && answer.url !== '' ? answer.url : canonical;
  } catch (reason) {
    console.warn('[ecosystem] launch hand-off failed, opening the site directly:', reason);
    return canonical;
  }
}
