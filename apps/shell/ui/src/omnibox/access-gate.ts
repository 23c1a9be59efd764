import { type DeploymentConfig, configValue, deployment } from '../config/deployment';

export interface GateVerdict {
  readonly allowed: boolean;
  readonly reason: string;
}

function hostAndPath(address: string): string {
  try {
    const url = new URL(address);
    return url.host + url.pathname;
  } catch {
    return address;
  }
}

const ALLOWED: GateVerdict = { allowed: true, reason: '' };

/** The chrome's own check on ecosystem destinations, after the native route resolution. */
export function accessGate(kind: string, capabilities: readonly string[], channel: string, config: DeploymentConfig = deployment): GateVerdict {
  const has = (...any: string[]) => any.some((c) => capabilities.includes(c));
  const verdict = (allowed: boolean, reason: string): GateVerdict => (allowed ? ALLOWED : { allowed, reason });
  const register = () => hostAndPath(configValue('USER_KESTRUM_REGISTER_URL', config));
  switch (kind) {
    case 'scrap':
      return verdict(channel === 'internal' && has('drennet:admin'), 'Drennet is internal-only — not available in public browser.');
    case 'kestrum':
      return verdict(has('userkestrum:access', 'b2c:kestrum', 'qor:access'), `Sign in with a free Tamberlyx User Kestrum account (${register()}).`);
    case 'pay':
      return verdict(has('wallet:topup', 'b2c:kestrum', 'sso:ecosystem'), `Sign in to load QK credits — free account at ${register()}.`);
    case 'code':
      return verdict(has('cli:terminal'), '');
    case 'maestrel':
    case 'social':
      return verdict(has('maestrel:access'), '');
    case 'fablon':
      return verdict(has('fablon:access'), '');
    case 'lorvik':
      return verdict(has('lorvik:access'), '');
    default:
      return ALLOWED;
  }
}
