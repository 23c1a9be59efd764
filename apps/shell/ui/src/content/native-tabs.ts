import { type DeploymentConfig, deployment, ecosystemDestinations, isEcosystemKey } from '../config/deployment';
import { ecosystemLaunchUrl } from '../services/ecosystem-launch';
import type { Tab } from '../state/tab';

/** A tab that a native web view shows, with the address the view must load. */
export interface NativeTab {
  id: string;
  url: string;
}

/** Addresses of ecosystem tabs that have no web address of their own, by tab id. */
export type ResolvedAddresses = ReadonlyMap<string, string>;

function showsWebView(tab: Tab): boolean {
  return tab.kind === 'web' || tab.kind === 'ecosystem';
}

function hasWebUrl(tab: Tab): tab is Tab & { url: string } {
  return tab.url?.startsWith('http') === true;
}

/** The address a tab's web view shows, or null when it has none (yet). */
export function nativeAddress(tab: Tab, resolved: ResolvedAddresses): string | null {
  if (!showsWebView(tab)) return null;
  if (hasWebUrl(tab)) return tab.url;
  if (tab.kind !== 'ecosystem') return null;
  const address = resolved.get(tab.id) ?? '';
  return address === '' ? null : address;
}

/** Tabs shown by native web views, in strip order; tabs without an address are left out. */
export function nativeTabList(tabs: readonly Tab[], resolved: ResolvedAddresses): NativeTab[] {
  const list: NativeTab[] = [];
  for (const tab of tabs) {
    const url = nativeAddress(tab, resolved);
    if (url !== null) list.push({ id: tab.id, url });
  }
  return list;
}

export interface ResolutionInput {
  tabs: readonly Tab[];
  ecosystemLive: boolean;
  signedIn: boolean;
}

/** What a resolution depends on; a new key means a new resolution. */
export function resolutionKey({ tabs, ecosystemLive, signedIn }: ResolutionInput): string {
  const shape = tabs.map((t) => [t.id, t.kind, t.url ?? null, t.ecosystemKey ?? null]);
  return JSON.stringify([shape, ecosystemLive, signedIn]);
}

function canonicalAddress(key: string | undefined, config: DeploymentConfig): string {
  return key !== undefined && isEcosystemKey(key) ? ecosystemDestinations(config)[key].address : '';
}

/**
 * Resolves every ecosystem tab without a web address, one after another: the
 * signed-in launch address when live sites are on and a token is at hand,
 * else the site's canonical address.
 */
export async function resolveEcosystemAddresses(
  input: ResolutionInput,
  accessToken: () => Promise<string | null>,
  config: DeploymentConfig = deployment,
): Promise<Map<string, string>> {
  const resolved = new Map<string, string>();
  for (const tab of input.tabs) {
    if (tab.kind !== 'ecosystem' || hasWebUrl(tab)) continue;
    const token = input.ecosystemLive && input.signedIn ? await accessToken() : null;
    const key = tab.ecosystemKey;
    const address = token !== null && key !== undefined ? await ecosystemLaunchUrl(key, token, config) : canonicalAddress(key, config);
    resolved.set(tab.id, address);
  }
  return resolved;
}
