declare const __ORLAYA_DEPLOYMENT__: {
  readonly ecosystemDomain?: string;
  readonly frontEnd?: Readonly<Record<string, string>>;
};

/** Build-time service addresses; a key counts as configured when its value is non-empty. */
export interface DeploymentConfig {
  readonly ecosystemDomain: string;
  readonly values: Readonly<Record<string, string>>;
}

export const deployment: DeploymentConfig = {
  ecosystemDomain: __ORLAYA_DEPLOYMENT__.ecosystemDomain ?? '',
  values: __ORLAYA_DEPLOYMENT__.frontEnd ?? {},
};

export function configValue(key: string, config: DeploymentConfig = deployment): string {
  return config.values[key] ?? '';
}

export function isConfigured(key: string, config: DeploymentConfig = deployment): boolean {
  return configValue(key, config) !== '';
}

/** The documentation site's page at `path` ("" when the site is not configured). */
export function documentationAddress(path: string, config: DeploymentConfig = deployment): string {
  return joinPath(configValue('DOCS_URL', config), path);
}

/** The maker's landing site's page at `path` ("" when the site is not configured). */
export function landingAddress(path: string, config: DeploymentConfig = deployment): string {
  return joinPath(configValue('LANDING_URL', config), path);
}

/** The sign-in issuer without a trailing "/" ("" when not configured). */
export function issuerUrl(config: DeploymentConfig = deployment): string {
  return configValue('OIDC_ISSUER', config).replace(/\/+$/, '');
}

export const ECOSYSTEM_KEYS = ['maestrel', 'community', 'market', 'lorvik', 'fablon', 'pay', 'kestrum', 'meet', 'extension'] as const;
export type EcosystemKey = (typeof ECOSYSTEM_KEYS)[number];

export interface EcosystemDestination {
  readonly address: string;
  readonly icon: string;
  readonly description: string;
}

export function joinPath(base: string, path: string): string {
  return base === '' ? '' : base.replace(/\/+$/, '') + path;
}

export type EcosystemDestinations = Readonly<Record<EcosystemKey, EcosystemDestination>>;

export function ecosystemDestinations(config: DeploymentConfig = deployment): EcosystemDestinations {
  const v = (key: string) => configValue(key, config);
  return {
    maestrel: { address: joinPath(v('MAESTREL_URL'), '/content-board'), icon: '⚡', description: 'AI command center · Content Board · Autopilot' },
    community: { address: v('COMMUNITY_URL'), icon: '🌐', description: 'Community hub and network' },
    market: { address: v('MARKET_URL'), icon: '🛒', description: 'Marketplace · templates · extensions' },
    lorvik: { address: v('LORVIK_URL'), icon: '💻', description: 'IDE · projects · repos · Fablon stack' },
    fablon: { address: joinPath(v('LORVIK_URL'), '/fablon7'), icon: '🏗️', description: 'AI website & app builder' },
    pay: { address: joinPath(v('KESTRUM_URL'), '/credits'), icon: '💳', description: 'QK credits · billing' },
    kestrum: { address: v('KESTRUM_URL'), icon: '📋', description: 'B2C partner kestrum · SSO' },
    meet: { address: v('MEET_URL'), icon: '🎥', description: 'Tamberlyx Meet · video rooms' },
    extension: { address: v('EXTENSION_URL'), icon: '🧩', description: 'VS Code extension · downloads' },
  };
}

export function isEcosystemKey(key: string): key is EcosystemKey {
  return (ECOSYSTEM_KEYS as readonly string[]).includes(key);
}
