import { type DeploymentConfig, type EcosystemDestination, deployment, ecosystemDestinations, isEcosystemKey } from '../../config/deployment';
import { ecosystemLaunchUrl } from '../../services/ecosystem-launch';

export type EcosystemStatus = 'loading' | 'ready' | 'error';

export function destinationOf(key: string, config: DeploymentConfig = deployment): EcosystemDestination | undefined {
  return isEcosystemKey(key) ? ecosystemDestinations(config)[key] : undefined;
}

/** Signed-in hand-off addresses are only worth asking for with the setting on and a session to hand off. */
export function isLiveMode(ecosystemLive: boolean, loggedIn: boolean): boolean {
  return ecosystemLive && loggedIn;
}

export interface TargetRequest {
  key: string;
  url: string | undefined;
  live: boolean;
  accessToken: () => Promise<string | null>;
  config?: DeploymentConfig;
}

/** The address the page shows: the tab's own web address, else the hand-off (live) or the canonical site. */
export async function chooseEcosystemTarget(request: TargetRequest): Promise<string> {
  const config = request.config ?? deployment;
  if (request.url?.startsWith('http') === true) return request.url;
  if (request.live) return ecosystemLaunchUrl(request.key, await request.accessToken(), config);
  return destinationOf(request.key, config)?.address ?? '';
}

export function ecosystemBadges(status: EcosystemStatus, live: boolean, inShell: boolean): string[] {
  const badges = [{ loading: 'Connecting…', error: 'Direct URL (SSO fallback)', ready: live ? 'SSO session' : 'Public' }[status]];
  if (inShell) badges.push('Native webview');
  return badges;
}

export function ecosystemHeading(key: string, section: string | undefined, config: DeploymentConfig = deployment): string {
  const icon = destinationOf(key, config)?.icon ?? '';
  const name = key.charAt(0).toUpperCase() + key.slice(1);
  const base = `${icon} ${name}`;
  return section === undefined || section === '' ? base : `${base} · ${section}`;
}
