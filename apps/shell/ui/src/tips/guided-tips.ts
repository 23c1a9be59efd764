export const TIPS_STORAGE_KEY = 'orlaya-guided-tips-v1';
export const START_TIPS_EVENT = 'orlaya:start-guided-tips';

export interface Tip {
  title: string;
  text: string;
  action?: { label: string; address: string };
}

export const TIPS: readonly Tip[] = [
  { title: 'Search, visit, or open a workspace', text: 'Use the address bar for a website, a normal search, or a Tamberlyx address such as tamberlyx://lorvik.' },
  { title: 'Ask is about the current page', text: 'Ask reads the page you are viewing. AI opens local assistance. Cloud answers always show a QK-credit confirmation first.' },
  {
    title: 'Build with Fablon, Lorvik, and CLI',
    text: 'Fablon creates and previews. Lorvik edits projects. CLI opens the integrated terminal. Your plan controls which tools are available.',
    action: { label: 'See build tools', address: 'tamberlyx://newtab' },
  },
  { title: 'One login, explicit access', text: 'Sign in once for ecosystem handoffs. Signing in does not make cloud AI free: paid cloud work uses your purchased or plan wallet credits.' },
  {
    title: 'Help is always nearby',
    text: 'Open Help for feature explanations, plan requirements, shortcuts, use cases, troubleshooting, and the English or German handbook.',
    action: { label: 'Open Help Center', address: 'tamberlyx://help' },
  },
];

/** Where the tips stand: hidden, or showing the tip at `index`. */
export type TipsState = { visible: false } | { visible: true; index: number };

/** What the tips write to storage: a final word, or removing it. */
export type TipsRecord = 'completed' | 'dismissed' | null;

export type TipsStep = { state: TipsState; record?: TipsRecord };

export function initialTips(stored: string | null): TipsState {
  return stored === 'completed' || stored === 'dismissed' ? { visible: false } : { visible: true, index: 0 };
}

export function tipsStep(state: TipsState, input: 'next' | 'dismiss' | 'restart'): TipsStep {
  if (input === 'restart') return { state: { visible: true, index: 0 }, record: null };
  if (!state.visible) return { state };
  if (input === 'dismiss') return { state: { visible: false }, record: 'dismissed' };
  if (state.index >= TIPS.length - 1) return { state: { visible: false }, record: 'completed' };
  return { state: { visible: true, index: state.index + 1 } };
}

/** Storage may be refused (private modes); the tips then simply start each time. */
export function readTipsRecord(storage: Storage): string | null {
  try {
    return storage.getItem(TIPS_STORAGE_KEY);
  } catch {
    return null;
  }
}

export function writeTipsRecord(storage: Storage, record: TipsRecord): void {
  try {
    if (record === null) storage.removeItem(TIPS_STORAGE_KEY);
    else storage.setItem(TIPS_STORAGE_KEY, record);
  } catch (reason) {
    console.warn('[tips] storing the guide state failed:', reason);
  }
}
