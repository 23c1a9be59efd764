import type { BundledCliStatus } from '../terminal/terminal-text';
import { canonicalCustomAddress } from '../omnibox/destination';
import { accessGate } from '../omnibox/access-gate';
import { invoke, isShell } from './bridge';

// One typed wrapper per native command used by the chrome. Outside the shell
// each falls back to what an ordinary browser can do, so previews keep working.

export interface BuildInfo {
  channel: string;
  version: string;
  features: string[];
}

export interface IdentityStub {
  sub: string;
  email: string;
  roles: string[];
  capabilities: string[];
  loggedIn: boolean;
}

export interface RouteAction {
  kind: string;
  section?: string;
  [payload: string]: unknown;
}

export interface RouteResult {
  ok: boolean;
  action: RouteAction;
  denied: boolean;
  reason: string | null;
}

export type Normalized = { type: 'tamberlyx'; uri: string; action: RouteAction } | { type: 'web'; url: string };

const LOCAL_PREFIX = 'tamberlyx-';

function readLocal(key: string): unknown {
  const text = window.localStorage.getItem(key);
  return text === null ? null : (JSON.parse(text) as unknown);
}

export async function loadStore(name: string): Promise<unknown> {
  if (!isShell()) return readLocal(LOCAL_PREFIX + name);
  return invoke<unknown>('load_store', { name });
}

export async function saveStore(name: string, data: unknown): Promise<void> {
  if (!isShell()) {
    window.localStorage.setItem(LOCAL_PREFIX + name, JSON.stringify(data));
    return;
  }
  await invoke<null>('save_store', { name, data });
}

export async function loadTabs(): Promise<unknown> {
  if (!isShell()) return readLocal(`${LOCAL_PREFIX}tabs`);
  return invoke<unknown>('load_tabs');
}

export async function saveTabs(tabs: readonly object[]): Promise<void> {
  if (!isShell()) {
    window.localStorage.setItem(`${LOCAL_PREFIX}tabs`, JSON.stringify(tabs));
    return;
  }
  await invoke<null>('save_tabs', { tabs });
}

export const FALLBACK_BUILD_INFO: BuildInfo = { channel: 'public', version: '0.1.23', features: ['public'] };

export async function getBuildInfo(): Promise<BuildInfo> {
  if (!isShell()) return FALLBACK_BUILD_INFO;
  return invoke<BuildInfo>('get_build_info');
}

export async function setBlockTrackers(enabled: boolean): Promise<void> {
  if (!isShell()) return;
  await invoke<null>('set_block_trackers', { enabled });
}

export async function authHasToken(): Promise<boolean> {
  if (!isShell()) return false;
  return invoke<boolean>('auth_has_token');
}

export async function secureGetToken(): Promise<string | null> {
  if (!isShell()) return null;
  return invoke<string | null>('secure_get_token');
}

// The token and sign-in window commands have no outside-shell fallback here:
// the sign-in flow keeps its own page-storage copy instead.
export async function secureStoreToken(token: string): Promise<void> {
  await invoke<null>('secure_store_token', { token });
}

export async function secureDeleteToken(): Promise<void> {
  await invoke<null>('secure_delete_token');
}

export async function startOidcLogin(authUrl: string, redirectUri: string): Promise<void> {
  await invoke<null>('start_oidc_login', { authUrl, redirectUri });
}

export async function cancelOidcLogin(): Promise<void> {
  await invoke<null>('cancel_oidc_login');
}

export async function evalTabWebview(tabId: string, js: string): Promise<void> {
  if (!isShell()) return;
  await invoke<unknown>('eval_tab_webview', { tabId, js });
}

/** The update feed's answer; without `available` there is nothing newer to install. */
export interface UpdateCheck {
  available: boolean;
  version?: string;
  notes?: string;
  date?: string;
}

export async function updateCheck(): Promise<UpdateCheck> {
  return invoke<UpdateCheck>('update_check');
}

/** Downloads and installs the update the feed offers now; progress arrives as "update://progress". */
export async function updateDownloadInstall(): Promise<void> {
  await invoke<unknown>('update_download_install');
}

export async function findInTabWebview(tabId: string, query: string, forward: boolean): Promise<void> {
  await invoke<null>('find_in_tab_webview', { tabId, query, forward });
}

/** The live text of a tab's page; fails for tabs without a page view (built-in pages). */
export async function extractTabPageText(tabId: string): Promise<string> {
  return invoke<string>('extract_tab_page_text', { tabId });
}

export async function destroyAllTabWebviews(): Promise<void> {
  if (!isShell()) return;
  await invoke<unknown>('destroy_all_tab_webviews');
}

export async function normalizeNavigation(input: string): Promise<Normalized> {
  if (isShell()) return invoke<Normalized>('normalize_navigation', { input });
  const text = input.trim();
  const canonical = canonicalCustomAddress(text);
  if (canonical !== null) return { type: 'tamberlyx', uri: canonical, action: { kind: fallbackRouteKind(canonical) } };
  if (text === '') return { type: 'tamberlyx', uri: 'tamberlyx://ai-search', action: { kind: 'aiSearch' } };
  return { type: 'web', url: text.startsWith('http') ? text : `https://${text}` };
}

export function fallbackRouteKind(canonical: string): string {
  const has = (...parts: string[]) => parts.some((p) => canonical.includes(p));
  if (has('maestrel')) return 'maestrel';
  if (has('fablon')) return 'fablon';
  if (has('lorvik')) return 'lorvik';
  if (has('settings')) return 'settings';
  if (has('help', 'guide', 'manual')) return 'help';
  if (has('code')) return 'code';
  if (has('ai-search') || canonical.endsWith('://ai')) return 'aiSearch';
  if (has('scrap')) return 'scrap';
  return 'newTab';
}

export async function resolveTamberlyxRoute(raw: string, capabilities: readonly string[], channel: string): Promise<RouteResult> {
  if (isShell()) return invoke<RouteResult>('resolve_tamberlyx_route', { raw, capabilities });
  const kind = fallbackRouteKind(raw);
  const gate = accessGate(kind, capabilities, channel);
  return { ok: gate.allowed, action: { kind }, denied: !gate.allowed, reason: gate.allowed ? null : gate.reason };
}

export async function deepLinkCurrent(): Promise<string[]> {
  if (!isShell()) return [];
  const current = await invoke<unknown>('shell.deep_link_current');
  return Array.isArray(current) ? current.filter((a): a is string => typeof a === 'string') : [];
}

// The terminal's commands: no fallback outside the shell, where the drawer does not start a session.
export async function bundledCliStatus(): Promise<BundledCliStatus> {
  return invoke<BundledCliStatus>('bundled_cli_status');
}

export async function installBundledCli(): Promise<string> {
  return invoke<string>('install_bundled_cli');
}

export async function cliSpawn(): Promise<void> {
  await invoke<null>('cli_spawn', { sidecarPath: null });
}

export async function cliIsAlive(): Promise<boolean> {
  return invoke<boolean>('cli_is_alive');
}

export async function cliWrite(line: string): Promise<void> {
  await invoke<null>('cli_write', { line });
}

/** Keys as typed in the terminal, sent as they are. */
export async function cliWriteRaw(data: string): Promise<void> {
  await invoke<null>('cli_write_raw', { data });
}

export async function cliResize(cols: number, rows: number): Promise<void> {
  await invoke<null>('cli_resize', { cols, rows });
}
