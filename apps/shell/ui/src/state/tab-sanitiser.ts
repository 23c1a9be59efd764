import { rewriteAddress } from '../omnibox/address-rewrite';
import type { DeploymentConfig } from '../config/deployment';
import { deployment } from '../config/deployment';
import { cutTitle, tabIcon } from './page-metadata';
import type { Tab } from './tab';

/** Titles and icons come from pages and from the file on disk: both are kept only within bounds. */
function bounded(tab: Tab): Tab {
  const next: Tab = { ...tab, title: typeof tab.title === 'string' ? cutTitle(tab.title) : '' };
  if ('icon' in next && tabIcon(next.icon) === null) delete next.icon;
  return next;
}

/**
 * Applied to every tab before it is stored and to every stored tab at start-up,
 * so sign-in callbacks and one-time tokens never reach the tab list on disk.
 */
export function sanitiseTab(tab: Tab, config: DeploymentConfig = deployment): Tab {
  const address = rewriteAddress(tab.address, config);
  const url = tab.url === undefined ? undefined : rewriteAddress(tab.url, config);
  if (address !== tab.address || url !== tab.url) {
    const next: Tab = { ...tab, address, title: 'Tamberlyx', history: [address], historyIndex: 0 };
    if (url !== undefined) next.url = url;
    return bounded(next);
  }
  const history = Array.isArray(tab.history) ? tab.history.map((entry) => rewriteAddress(entry, config)) : [address];
  return bounded({ ...tab, history });
}

const KINDS = new Set(['aisearch', 'newtab', 'settings', 'help', 'social', 'preview', 'tamberlyx', 'web', 'ecosystem']);

/** Whether a stored value can be read as a tab at all; anything else is dropped rather than crash start-up. */
export function isStoredTab(value: unknown): value is Tab {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  return typeof record['address'] === 'string' && typeof record['kind'] === 'string' && KINDS.has(record['kind']) && typeof (record['title'] ?? '') === 'string';
}

/** The stored form: no `active` flag, sanitised. */
export function storedTab(tab: Tab, config: DeploymentConfig = deployment): Omit<Tab, 'active'> {
  const { active: _active, ...rest } = sanitiseTab(tab, config);
  return rest;
}
