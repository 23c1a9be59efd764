import type { TabInfo } from '../extension/api';
import type { WorkerContext } from './context';
import { isPaired } from './device-api';
import { isJsonObject } from './json';

export const PAIRING_PAGE_PATH = '/social-connections';
export const CLIENT_NAME = 'orlaya';

export const SIGN_IN_TO_PAIR =
  'Sign in to Maestrel. On Social connections, open this extension and click Pair this browser again.';
export const ALREADY_PAIRED = 'This browser is already paired. Disconnect it in Maestrel before changing accounts.';
export const PAIRING_FAILED = 'Pairing failed.';
export const PAIRED_MESSAGE = 'Browser paired. Open a social account in a normal tab, then choose Connect this account here.';

/**
 * Runs in the planning service's own page: the pairing exchange with the page's session and its
 * CSRF token, so the device token is only ever issued to a signed-in user's page.
 */
export async function pairingExchange(client: string, origin: string): Promise<unknown> {
  if (location.origin !== origin || location.pathname !== '/social-connections') throw new Error('Wrong pairing page.');
  const csrf = document.querySelector('meta[name="corvane-csrf"]')?.getAttribute('content');
  if (csrf === undefined || csrf === null || csrf === '') return { error: 'Sign in to Maestrel first.' };
  const response = await fetch(`${origin}/api/corvane/pair`, {
    method: 'POST',
    credentials: 'same-origin',
    redirect: 'error',
    headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': csrf },
    body: JSON.stringify({ client }),
  });
  return (await response.json()) as unknown;
}

function isPairingPage(context: WorkerContext, address: string): boolean {
  try {
    const url = new URL(address);
    return url.origin === context.base && url.pathname === PAIRING_PAGE_PATH;
  } catch {
    return false;
  }
}

export interface PairingSteps {
  /** Restarts the heartbeat once the pairing is stored. */
  init(): Promise<void>;
  poll(): Promise<void>;
}

/** Pairs this application with the planning service through its page in the given social tab. */
export async function pairThisApp(context: WorkerContext, tab: TabInfo, steps: PairingSteps): Promise<{ message: string }> {
  const { chrome } = context;
  if (!isPairingPage(context, tab.url)) {
    await chrome.tabs.create({ url: context.base + PAIRING_PAGE_PATH, active: true });
    throw new Error(SIGN_IN_TO_PAIR);
  }
  if (await isPaired(context)) throw new Error(ALREADY_PAIRED);
  const [injection] = await chrome.scripting.executeScript({
    target: { tabId: tab.id },
    func: pairingExchange,
    args: [CLIENT_NAME, context.base],
    world: 'ISOLATED',
  });
  const answer = injection?.result;
  const token = isJsonObject(answer) ? answer['token'] : undefined;
  if (!isJsonObject(answer) || typeof token !== 'string' || token === '') {
    const error = isJsonObject(answer) ? answer['error'] : undefined;
    throw new Error(typeof error === 'string' && error !== '' ? error : PAIRING_FAILED);
  }
  const deviceId = answer['device_id'];
  await chrome.storage.local.set({
    pairing: { device_id: typeof deviceId === 'string' ? deviceId : null, token },
    bindings: {},
    inbox: [],
  });
  await steps.init();
  await steps.poll();
  return { message: PAIRED_MESSAGE };
}
