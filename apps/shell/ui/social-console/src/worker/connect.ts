import type { JsonObject, TabInfo } from '../extension/api';
import { accountMenu, inspect, type AccountInspection, type MenuAnswer } from '../page-functions/identity';
import { adapterVersion, sleep, type WorkerContext } from './context';
import { requestDevice } from './device-api';
import { LOGIN_SCREEN_CODE, notIdentifiedText } from './help-texts';
import { isJsonObject } from './json';
import { platformOfAddress, type Platform } from './platforms';

export const OPEN_PLATFORM_FIRST = 'Open TikTok, Instagram, Facebook, X or YouTube in a normal browser tab first.';
export const ACCOUNT_NOT_CONFIRMED = 'Maestrel did not confirm the account.';
export const INSPECTION_ATTEMPTS = 12;
export const ATTEMPT_PAUSE_MS = 750;

function hasIdentity(inspection: AccountInspection | null): inspection is AccountInspection & { identity: string } {
  return inspection !== null && typeof inspection.identity === 'string' && inspection.identity !== '';
}

/** Platforms that show the signed-in account only inside their account menu. */
function showsAccountInMenu(platform: Platform): boolean {
  return platform === 'youtube' || platform === 'tiktok';
}

interface Search {
  inspection: AccountInspection | null;
  menuOpened: boolean;
}

// Reads the tab's account, giving a loading page a few seconds and opening the account menu once
// where the account is only shown there.
async function searchAccount(context: WorkerContext, tabId: number, platform: Platform): Promise<Search> {
  const search: Search = { inspection: null, menuOpened: false };
  let menuShown = false;
  for (let attempt = 1; attempt <= INSPECTION_ATTEMPTS; attempt += 1) {
    search.inspection = await inspect(context.chrome, tabId, platform);
    if (hasIdentity(search.inspection) || search.inspection?.diagnostic?.code === LOGIN_SCREEN_CODE) break;
    if (showsAccountInMenu(platform) && !menuShown) {
      const answer = await accountMenu(context.chrome, tabId, platform, 'open');
      search.menuOpened = answer?.opened === true;
      menuShown = search.menuOpened || answer?.visible === true;
    }
    if (attempt < INSPECTION_ATTEMPTS) await sleep(context, ATTEMPT_PAUSE_MS);
  }
  return search;
}

/** The record of the last connection attempt, kept so a failure can be looked into. */
export function connectionDiagnostic(
  version: string,
  platform: Platform,
  inspection: AccountInspection | null,
  menu: MenuAnswer | null | undefined,
): JsonObject {
  const diagnostic: JsonObject = {
    version,
    platform,
    ...((inspection?.diagnostic as unknown as JsonObject | undefined) ?? { code: 'NO_RESULT' }),
  };
  if (menu !== undefined) diagnostic['account_menu'] = (menu as JsonObject | null) ?? null;
  return diagnostic;
}

function withoutAccount(bindings: JsonObject, platform: Platform, accountId: string, identity: string): JsonObject {
  const kept: JsonObject = {};
  for (const [key, entry] of Object.entries(bindings)) {
    const sameAccount = isJsonObject(entry) && entry['account_id'] === accountId;
    const samePlatformEntry = key === platform && isJsonObject(entry) && entry['identity'] === identity;
    if (!sameAccount && !samePlatformEntry) kept[key] = entry;
  }
  return kept;
}

/** Binds the account signed in on a social tab to the planning service's account record. */
export async function connectAccount(context: WorkerContext, tab: TabInfo, poll: () => Promise<void>): Promise<{ message: string }> {
  const { chrome } = context;
  const platform = platformOfAddress(tab.url);
  if (platform === null) throw new Error(OPEN_PLATFORM_FIRST);
  const { inspection, menuOpened } = await searchAccount(context, tab.id, platform);
  const menu = showsAccountInMenu(platform) ? await accountMenu(chrome, tab.id, platform, 'diagnostics') : undefined;
  await chrome.storage.local.set({ lastDiagnostic: connectionDiagnostic(adapterVersion(context), platform, inspection, menu) });
  if (!hasIdentity(inspection)) {
    throw new Error(notIdentifiedText(platform, inspection?.diagnostic?.code ?? 'NO_RESULT'));
  }
  if (menuOpened) await accountMenu(chrome, tab.id, platform, 'close');
  const answer = await requestDevice(context, 'account', inspection as unknown as JsonObject);
  const accountId = isJsonObject(answer) ? answer['account_id'] : undefined;
  // Without the service's account id there is nothing to key the binding by.
  if (typeof accountId !== 'string' || accountId === '') throw new Error(ACCOUNT_NOT_CONFIRMED);
  const displayName = typeof inspection.display_name === 'string' ? inspection.display_name : '';
  const { bindings } = await chrome.storage.local.get('bindings');
  const kept = withoutAccount(isJsonObject(bindings) ? bindings : {}, platform, accountId, inspection.identity);
  kept[accountId] = { platform, tabId: tab.id, account_id: accountId, identity: inspection.identity, display_name: displayName };
  await chrome.storage.local.set({ bindings: kept });
  await poll();
  const shownName = displayName === '' ? '' : `${displayName} · `;
  return { message: `Account connected: ${shownName}${inspection.identity}. Create and schedule posts in Maestrel. Keep this browser online.` };
}
