import { hasCapability } from '../../auth/identity';
import { type DeploymentConfig, deployment, documentationAddress, landingAddress } from '../../config/deployment';
import type { IdentityStub } from '../../shell/commands';
import type { PageAction } from '../open-action';

/** The window-level signal that restarts the guided tips. */
export const START_GUIDED_TIPS_EVENT = 'orlaya:start-guided-tips';

export interface TextCard {
  readonly label?: string;
  readonly title: string;
  readonly text: string;
}

export const FIRST_JOURNEYS: readonly TextCard[] = [
  { label: '01 · Browse', title: 'Research without AI', text: 'Enter a URL or search phrase, open tabs, bookmark sources, and use Find or History.' },
  { label: '02 · Understand', title: 'Ask about a page', text: 'Open Ask, review the page context, then choose local help or explicitly confirm a cloud cost.' },
  { label: '03 · Build', title: 'Fablon → Lorvik → CLI', text: 'Create and preview in Fablon, refine in Lorvik, then use the CLI drawer for project operations.' },
  { label: '04 · Publish', title: 'Review before automation', text: 'Use Maestrel and Social Bridge to plan, review, approve, and audit publishing activity.' },
];

export interface Capability {
  readonly title: string;
  readonly description: string;
  readonly capability: string;
  readonly access: string;
  readonly useCase: string;
}

export const CAPABILITIES: readonly Capability[] = [
  {
    title: 'Browse and search',
    description: 'Tabs, web navigation, history, bookmarks, find in page, and normal web search.',
    capability: 'browse:basic',
    access: 'Everyone, including Guest',
    useCase: 'Research a topic, compare products, keep useful pages bookmarked.',
  },
  {
    title: 'Local AI',
    description: 'Local assistance and offline fallback without spending cloud wallet credits.',
    capability: 'ai:local',
    access: 'Everyone, including Guest',
    useCase: 'Summarize locally available text or switch away from a paid cloud request.',
  },
  {
    title: 'Cloud AI and Page Assistant',
    description: 'Omni search and page-aware cloud answers. Orlaya shows the estimated QK-credit cost before sending.',
    capability: 'payg:cloud',
    access: 'Signed-in account with purchased or included wallet credit',
    useCase: 'Ask questions about the current page or route a request to the right Tamberlyx tool.',
  },
  {
    title: 'Tamberlyx CLI',
    description: 'Integrated terminal, project commands, repository workflows, and deployment tools.',
    capability: 'cli:terminal',
    access: 'Developer, Professional, or Enterprise capability',
    useCase: 'Inspect a project, resume an agent session, push a repository, or deploy.',
  },
  {
    title: 'Fablon7 and Lorvik',
    description: 'Create and preview with Fablon7, then continue editing in Tamberlyx Lorvik.',
    capability: 'fablon:access',
    access: 'Developer, Professional, or Enterprise capability',
    useCase: 'Generate a page, preview it, refine the code, and publish when ready.',
  },
  {
    title: 'Maestrel and Social Bridge',
    description: 'Plan content, review queues, and hand approved work to Maestrel automation.',
    capability: 'maestrel:access',
    access: 'Professional or Enterprise capability',
    useCase: 'Prepare a campaign, review planned posts, and approve controlled publishing.',
  },
  {
    title: 'Qor administration',
    description: 'Administrative operations and agent coordination. This is not granted by ordinary product administration.',
    capability: 'qor:access',
    access: 'Enterprise or explicitly authorized administration',
    useCase: 'Monitor agent operations and open authorized administration workflows.',
  },
];

export interface CapabilityCard extends Capability {
  readonly badge: 'Available' | 'Plan required';
}

export function capabilityCards(identity: IdentityStub | null | undefined): CapabilityCard[] {
  return CAPABILITIES.map((c) => ({ ...c, badge: hasCapability(identity, c.capability) ? 'Available' : 'Plan required' }));
}

export const TOOLBAR_TERMS: ReadonlyArray<readonly [term: string, meaning: string]> = [
  ['Ask:', ' read and question the current page.'],
  ['AI:', ' local assistance and offline fallback.'],
  ['Maestrel:', ' content and automation workflows.'],
  ['CLI:', ' integrated Tamberlyx terminal and developer commands.'],
  ['More:', ' history, bookmarks, copy, duplicate, settings, and tools on smaller windows.'],
];

export const KEYBOARD_SHORTCUTS: ReadonlyArray<readonly [keys: string, action: string]> = [
  ['Ctrl+T', 'New tab'],
  ['Ctrl+W', 'Close tab'],
  ['Ctrl+Shift+T', 'Reopen closed tab'],
  ['Ctrl+L', 'Focus the address bar'],
  ['Ctrl+R', 'Reload'],
  ['Ctrl+F', 'Find in the current page'],
  ['Ctrl+Shift+A', 'Open Page Assistant'],
  ['F12', 'Open the integrated CLI drawer'],
];

export const WALLET_AND_PRIVACY: readonly TextCard[] = [
  {
    title: 'No surprise cloud spending',
    text: 'Cloud requests require sign-in, explicit consent, and enough eligible QK credit. Orlaya displays an estimate first.',
  },
  {
    title: 'Free rewards stay separated',
    text: 'Promotional or in-app reward credit is not automatically usable for APIs, video, or cloud models.',
  },
  {
    title: 'Your login is scoped',
    text: 'PKCE, short-lived handoff tickets, and signed capabilities prevent a browser page from granting itself access.',
  },
];

/** The handbooks, English first; shared with the settings page. */
export function handbookLinks(config: DeploymentConfig = deployment): PageAction[] {
  return [
    { label: 'English handbook PDF', address: documentationAddress('/docs/ORLAYA_BROWSER_USER_HANDBOOK_EN.pdf', config) },
    { label: 'Deutsches Handbuch PDF', address: documentationAddress('/docs/ORLAYA_BROWSER_USER_HANDBOOK_DE.pdf', config) },
  ];
}

export function moreHelpLinks(config: DeploymentConfig = deployment): PageAction[] {
  return [
    { label: 'Online documentation', address: documentationAddress('/docs/', config) },
    { label: 'Tamberlyx Help Center', address: landingAddress('/help/', config) },
    { label: 'Settings and updates', address: 'tamberlyx://settings' },
  ];
}
