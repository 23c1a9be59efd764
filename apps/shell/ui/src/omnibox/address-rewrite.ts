import { type DeploymentConfig, configValue, deployment } from '../config/deployment';

const SSO_HANDOFF_PATH = /\/api\/browser-sso\/(launch|authorize|qor-session)$/;

function onDomain(host: string, domain: string): boolean {
  return domain !== '' && (host === domain || host.endsWith(`.${domain}`));
}

function hostOf(address: string): string {
  try {
    return new URL(address).host;
  } catch {
    return '';
  }
}

/**
 * Keeps sign-in callbacks and one-time tokens out of tabs and history: such
 * addresses must never be stored or replayed, since a replay would hand the
 * token to whoever reads the tab list.
 */
export function rewriteAddress(address: string, config: DeploymentConfig = deployment): string {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return address;
  }
  if (url.protocol === 'tamberlyx:' && url.host === 'auth') return 'tamberlyx://newtab';
  if (url.protocol !== 'https:' || !onDomain(url.hostname, config.ecosystemDomain)) return address;

  const kestrumHost = hostOf(configValue('KESTRUM_URL', config));
  if (kestrumHost !== '' && url.host === kestrumHost && (url.pathname === '/' || url.pathname === '/credits') && url.searchParams.has('token')) {
    url.searchParams.delete('token');
    return url.toString();
  }
  const carriesSecret = url.searchParams.has('token') || url.searchParams.has('code');
  if (SSO_HANDOFF_PATH.test(url.pathname) || (carriesSecret && /sso|auth|login/i.test(url.pathname))) {
    return `${url.origin}/`;
  }
  return address;
}
