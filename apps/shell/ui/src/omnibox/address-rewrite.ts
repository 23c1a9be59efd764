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

function formDecoded(text: string): string {
  try {
    return decodeURIComponent(text.replace(/\+/g, ' '));
  } catch {
    return text;
  }
}

/**
 * The address without its `token` query pairs, every other byte as it was:
 * re-serialising through a URL object would re-encode the rest of the query.
 */
export function withoutTokenParameter(address: string): string {
  const hash = address.indexOf('#');
  const beforeHash = hash === -1 ? address : address.slice(0, hash);
  const question = beforeHash.indexOf('?');
  if (question === -1) return address;
  const kept = beforeHash
    .slice(question + 1)
    .split('&')
    .filter((pair) => formDecoded(pair.split('=', 1)[0]!) !== 'token');
  const query = kept.length === 0 ? '' : `?${kept.join('&')}`;
  return beforeHash.slice(0, question) + query + (hash === -1 ? '' : address.slice(hash));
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
    return withoutTokenParameter(address);
  }
  const carriesSecret = url.searchParams.has('token') || url.searchParams.has('code');
  if (SSO_HANDOFF_PATH.test(url.pathname) || (carriesSecret && /sso|auth|login/i.test(url.pathname))) {
    return `${url.origin}/`;
  }
  return address;
}
