import { type DeploymentConfig, deployment, isConfigured } from '../../config/deployment';

export type IntegrationStatus = 'live' | 'stub' | 'blocked';

export interface IntegrationEntry {
  id: string;
  name: string;
  status: IntegrationStatus;
  description: string;
}

interface IntegrationRule {
  id: string;
  name: string;
  description: string;
  /** Build-time keys that must all be set for the entry to be live; null means never live. */
  needs: readonly string[] | null;
  /** What the entry is when it is not live. */
  otherwise: Exclude<IntegrationStatus, 'live'>;
}

const RULES: readonly IntegrationRule[] = [
  { id: 'sso', name: 'Tamberlyx Account (OIDC)', needs: ['OIDC_ISSUER'], otherwise: 'stub', description: 'One secure sign-in for Orlaya and supported Tamberlyx products.' },
  { id: 'ai-omni', name: 'AI Omni Search (cloud)', needs: ['AI_OMNI_URL'], otherwise: 'stub', description: 'Cloud search and page answers. Orlaya asks for cost confirmation before paid use.' },
  { id: 'tbx-ai', name: 'Local AI (tbx-ai / llama.cpp)', needs: ['TBX_AI_ENDPOINT'], otherwise: 'blocked', description: 'Local or offline assistance when the local runtime is installed and available.' },
  { id: 'maestrel', name: 'Maestrel Content Board', needs: ['MAESTREL_BRIDGE_URL'], otherwise: 'stub', description: 'Send reviewed content and automation work to Tamberlyx Maestrel.' },
  { id: 'fablon', name: 'Fablon Preview & Publish', needs: ['FABLON_URL'], otherwise: 'stub', description: 'Create, preview, and publish projects through Fablon7.' },
  { id: 'creative', name: 'Creative Studio (V2 image gen)', needs: ['AI_OMNI_URL'], otherwise: 'stub', description: 'Generate creative assets through a confirmed wallet-billed request.' },
  { id: 'cli', name: 'Tamberlyx CLI sidecar (F12 PTY)', needs: [], otherwise: 'stub', description: 'Open the integrated Tamberlyx CLI from the CLI toolbar button or F12.' },
  { id: 'social-bridge', name: 'Social Session Bridge (CDP)', needs: ['MAESTREL_BRIDGE_URL'], otherwise: 'stub', description: 'Queue reviewed social publishing work through Maestrel.' },
  { id: 'ecosystem-spas', name: 'Ecosystem SPAs + SSO launch', needs: ['MAESTREL_URL', 'KESTRUM_URL'], otherwise: 'stub', description: 'Open supported Tamberlyx products with a scoped single-sign-on handoff.' },
  { id: 'internal-drennet', name: 'Drennet (internal build only)', needs: null, otherwise: 'blocked', description: 'Internal-only capability; not included in the public browser.' },
  { id: 'internal-kestrum', name: 'Kestrum Pulse (internal build only)', needs: null, otherwise: 'blocked', description: 'Internal operational view; not included in the public browser.' },
];

export function integrations(config: DeploymentConfig = deployment): IntegrationEntry[] {
  return RULES.map(({ id, name, description, needs, otherwise }) => {
    const live = needs !== null && needs.every((key) => isConfigured(key, config));
    return { id, name, description, status: live ? 'live' : otherwise };
  });
}

export const STATUS_LABELS: Readonly<Record<IntegrationStatus, string>> = { live: 'Ready', stub: 'Preview', blocked: 'Requires setup' };

export function integrationCounts(entries: readonly IntegrationEntry[]): Record<IntegrationStatus, number> {
  const counts = { live: 0, stub: 0, blocked: 0 };
  for (const entry of entries) counts[entry.status] += 1;
  return counts;
}

export function integrationSummary(entries: readonly IntegrationEntry[]): string {
  const { live, stub, blocked } = integrationCounts(entries);
  return `${live} ready · ${stub} preview · ${blocked} require setup or access`;
}
