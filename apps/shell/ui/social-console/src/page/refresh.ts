// Redraws the page from the device state and the open social tabs.
import type { ExtensionApi, HostInfo, JsonObject, JsonValue, TabInfo } from '../extension/api';
import type { ConsoleElements } from './elements';

const HISTORY_SHOWN = 8;

export interface RefreshContext {
  chrome: ExtensionApi;
  info: HostInfo;
  elements: ConsoleElements;
  /** Called with a receipt address when the user activates its link. */
  openReceipt(url: string): void;
}

const isObject = (value: JsonValue | undefined): value is JsonObject =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const text = (value: JsonValue | undefined): string => (typeof value === 'string' ? value : '');

/** The host name followed by the path, or the whole address when it does not parse. */
export function tabLabel(url: string): string {
  try {
    const parsed = new URL(url);
    return parsed.hostname + parsed.pathname;
  } catch {
    return url;
  }
}

export function isHttps(url: string): boolean {
  try {
    return new URL(url).protocol === 'https:';
  } catch {
    return false;
  }
}

export function accountLine(binding: JsonObject): string {
  const identity = text(binding['identity']);
  return `${text(binding['platform'])}: ${text(binding['display_name']) || identity} (${identity})`;
}

function renderTabs(select: HTMLSelectElement, tabs: TabInfo[]): void {
  const previous = select.value;
  const doc = select.ownerDocument;
  select.replaceChildren(
    ...tabs.map((tab) => {
      const option = doc.createElement('option');
      option.value = String(tab.id);
      option.textContent = tabLabel(tab.url);
      return option;
    }),
  );
  if (tabs.some((tab) => String(tab.id) === previous)) select.value = previous;
}

function jobItem(doc: Document, platform: string, status: string, postUrl: string, open: (url: string) => void): HTMLLIElement {
  const item = doc.createElement('li');
  item.textContent = `${platform || 'Publication'} · ${status}`;
  if (isHttps(postUrl)) {
    const link = doc.createElement('a');
    link.href = postUrl;
    link.textContent = 'View receipt';
    // The console never navigates away: the receipt opens as a social tab, where only approved sites load.
    link.addEventListener('click', (event) => {
      event.preventDefault();
      open(postUrl);
    });
    item.append(' ', link);
  }
  return item;
}

function renderJobs(list: HTMLUListElement, stored: JsonObject, open: (url: string) => void): void {
  const doc = list.ownerDocument;
  const items: HTMLLIElement[] = [];
  const active = stored['activePublication'];
  if (isObject(active)) {
    const job = isObject(active['job']) ? active['job'] : {};
    items.push(jobItem(doc, text(job['platform']), text(active['phase']), '', open));
  }
  const history = Array.isArray(stored['publicationHistory']) ? stored['publicationHistory'] : [];
  for (const entry of history.slice(0, HISTORY_SHOWN)) {
    if (!isObject(entry)) continue;
    items.push(jobItem(doc, text(entry['platform']), text(entry['status']), text(entry['post_url']), open));
  }
  list.replaceChildren(...items);
}

export async function refresh(context: RefreshContext): Promise<void> {
  const { chrome, info, elements } = context;
  const stored = await chrome.storage.local.get(['pairing', 'bindings', 'activePublication', 'publicationHistory']);
  const paired = stored['pairing'] !== undefined && stored['pairing'] !== null;
  elements.product.textContent = `${info.product} ${info.version}`;
  elements.pairState.textContent = paired ? 'Paired with Maestrel' : 'Not paired';
  renderTabs(elements.accountWindow, await chrome.tabs.query({}));
  const bindings = isObject(stored['bindings']) ? Object.values(stored['bindings']).filter(isObject) : [];
  elements.accounts.replaceChildren(
    ...bindings.map((binding) => {
      const item = elements.accounts.ownerDocument.createElement('li');
      item.textContent = accountLine(binding);
      return item;
    }),
  );
  renderJobs(elements.jobs, stored, context.openReceipt);
  elements.run.disabled = !(info.supported === true && paired);
}
