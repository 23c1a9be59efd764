import { type DeploymentConfig, configValue, deployment } from '../config/deployment';
import type { Tab, TabKind } from '../state/tab';

/** What an address means for the tab model. */
export interface RouteDescriptor {
  kind: TabKind;
  title: string;
  address: string;
  /** Absent for plain web addresses. */
  tamberlyxUri?: string;
  url?: string;
  ecosystemKey?: string;
  section?: string;
  previewPort?: number;
}

const ECOSYSTEM_RULE_KEYS = ['maestrel', 'community', 'market', 'lorvik', 'fablon', 'pay', 'kestrum', 'extension'] as const;
const PREVIEW_PORT = 5173;

/** The first path segment after "fablon/preview/" (matched in any case, kept in its own), "demo" when there is none. */
export function previewProject(address: string): string {
  const match = /fablon\/preview\/([^/?#]*)/i.exec(address);
  const project = match?.[1]?.trim() ?? '';
  return project === '' ? 'demo' : project;
}

function withSection<T extends object>(record: T, section: string | undefined): T & { section?: string } {
  return section === undefined ? record : { ...record, section };
}

/** The first matching rule wins; the order matters ("lorvik/code" is an ecosystem, "fablon/preview" a preview). */
export function describeAddress(address: string, kind: string, section?: string, config: DeploymentConfig = deployment): RouteDescriptor {
  const r = address.toLowerCase();
  const base = { address, tamberlyxUri: address };
  if (r.includes('newtab') || kind === 'newTab') return { ...base, kind: 'newtab', title: 'New Tab' };
  if (r.includes('ai-search') || r.endsWith('://ai') || r.includes('://search') || kind === 'aiSearch') {
    return { ...base, kind: 'aisearch', title: 'Orlaya' };
  }
  if (r.includes('settings') || kind === 'settings') return { ...base, kind: 'settings', title: 'Settings' };
  if (r.includes('help') || r.includes('guide') || kind === 'help') return { ...base, kind: 'help', title: 'Help' };
  if (r.includes('social') || kind === 'social') {
    const s = section ?? 'connect';
    return { ...base, kind: 'social', section: s, title: `Social · ${s}` };
  }
  if (r.includes('fablon') && r.includes('preview')) {
    const project = previewProject(address);
    return { ...base, kind: 'preview', title: `Fablon · ${project}`, previewPort: PREVIEW_PORT, section: project };
  }
  if ((r.includes('code') && !r.includes('lorvik')) || kind === 'code') {
    return { ...base, kind: 'tamberlyx', title: 'DevTools', section: section ?? 'terminal' };
  }
  if (r.includes('meet') || kind === 'meet') {
    const meet = configValue('MEET_URL', config);
    return withSection({ ...base, kind: 'web' as const, title: 'Tallo', url: section === undefined ? meet : `${meet}/${section}` }, section);
  }
  if (r.includes('scrap') || kind === 'scrap') {
    const page = `${configValue('AI_OMNI_URL', config) === '' ? '' : new URL(configValue('AI_OMNI_URL', config)).origin}/admin/team-tools/drennet`;
    return withSection({ ...base, kind: 'web' as const, title: 'Drennet', url: page }, section);
  }
  const key = ECOSYSTEM_RULE_KEYS.find((k) => r.includes(k) || kind === k);
  if (key !== undefined) {
    return withSection({ ...base, kind: 'ecosystem' as const, ecosystemKey: key, title: key[0]!.toUpperCase() + key.slice(1) }, section);
  }
  return { ...base, kind: 'tamberlyx', title: 'Tamberlyx' };
}

const DESCRIBED_FIELDS = ['url', 'ecosystemKey', 'section', 'previewPort'] as const;

/**
 * Replaces every described field of the tab (absent ones are removed). With
 * pushHistory the forward history is dropped and the address appended, unless
 * it already is the last entry.
 */
export function applyDescriptor(tab: Tab, descriptor: RouteDescriptor, pushHistory: boolean): Tab {
  const next: Tab = { ...tab, kind: descriptor.kind, title: descriptor.title, address: descriptor.address };
  for (const field of DESCRIBED_FIELDS) delete next[field];
  delete next.tamberlyxUri;
  // The icon belongs to the page shown, which is leaving.
  delete next.icon;
  if (descriptor.tamberlyxUri !== undefined) next.tamberlyxUri = descriptor.tamberlyxUri;
  if (descriptor.url !== undefined) next.url = descriptor.url;
  if (descriptor.ecosystemKey !== undefined) next.ecosystemKey = descriptor.ecosystemKey;
  if (descriptor.section !== undefined) next.section = descriptor.section;
  if (descriptor.previewPort !== undefined) next.previewPort = descriptor.previewPort;
  if (!pushHistory) return next;
  const kept = tab.history.slice(0, tab.historyIndex + 1);
  if (kept[kept.length - 1] === descriptor.address) return { ...next, history: kept, historyIndex: kept.length - 1 };
  return { ...next, history: [...kept, descriptor.address], historyIndex: kept.length };
}

/** A normalised web address; throws when its host cannot be parsed, so the navigation fails unchanged. */
export function webDescriptor(address: string): RouteDescriptor {
  const host = new URL(address).hostname;
  if (host === '') throw new Error(`No host in ${address}`);
  return { kind: 'web', title: host, address, url: address };
}
