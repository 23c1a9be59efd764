import { type DeploymentConfig, deployment, landingAddress } from '../../config/deployment';
import type { PageAction } from '../open-action';

export interface Workspace {
  readonly id: 'build' | 'social' | 'kestrum';
  readonly label: string;
  readonly title: string;
  readonly description: string;
  /** The first action is the card's primary button. */
  readonly actions: readonly PageAction[];
}

export const WORKSPACES: readonly Workspace[] = [
  {
    id: 'build',
    label: 'Workspace 1 · Build & Deploy',
    title: 'CLI + Fablon → Publish Live',
    description: 'Build websites and apps with Fablon, use Tamberlyx CLI in DevTools, and deploy live — all from one browser.',
    actions: [
      { label: 'Open Fablon', address: 'tamberlyx://fablon' },
      { label: 'Open Lorvik', address: 'tamberlyx://lorvik' },
      { label: 'DevTools (F12)', address: 'tamberlyx://code' },
      { label: 'Fablon Preview', address: 'tamberlyx://fablon/preview/demo' },
    ],
  },
  {
    id: 'social',
    label: 'Workspace 2 · Content & Social',
    title: 'Maestrel + Browser Sessions',
    description: 'Log into social platforms in the browser. Maestrel Content Board plans posts — you approve, browser publishes.',
    actions: [
      { label: 'Maestrel Kestrum', address: 'tamberlyx://maestrel' },
      { label: 'Content Board', address: 'tamberlyx://maestrel/content-board' },
      { label: 'Social Bridge', address: 'tamberlyx://social/connect' },
    ],
  },
  {
    id: 'kestrum',
    label: 'Workspace 3 · Ecosystem Kestrum',
    title: 'One Login · All Products',
    description: 'Community, Marketplace, Local AI, Pay — your Tamberlyx workspace connected with single sign-on.',
    actions: [
      { label: 'Community', address: 'tbx://community' },
      { label: 'Marketplace', address: 'tbx://market' },
      { label: 'Settings', address: 'tamberlyx://settings' },
    ],
  },
];

/** The links under "Quick open": the maker's home page (labelled with its domain) first. */
export function quickOpenLinks(config: DeploymentConfig = deployment): PageAction[] {
  const home = landingAddress('/', config);
  const links: PageAction[] = [
    { label: 'Maestrel', address: 'tamberlyx://maestrel' },
    { label: 'Fablon', address: 'tbx://fablon' },
    { label: 'Market', address: 'tamberlyx://market' },
  ];
  // Without a configured landing site there is nothing to open.
  return home === '' ? links : [{ label: config.ecosystemDomain || new URL(home).hostname, address: home }, ...links];
}
