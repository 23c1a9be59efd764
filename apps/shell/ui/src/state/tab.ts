export type TabKind = 'aisearch' | 'newtab' | 'settings' | 'help' | 'social' | 'preview' | 'tamberlyx' | 'web' | 'ecosystem';
export type AiIntent = 'unknown' | 'search' | 'build' | 'social';

export interface TabAiState {
  query: string;
  output: string;
  intent: AiIntent;
  suggestions: string[];
  actionRoute: string | null;
  streaming: boolean;
}

export interface Tab {
  id: string;
  title: string;
  kind: TabKind;
  address: string;
  tamberlyxUri?: string;
  url?: string;
  ecosystemKey?: string;
  section?: string;
  previewPort?: number;
  /** The site's icon as a PNG data address (web and ecosystem tabs). */
  icon?: string;
  history: string[];
  historyIndex: number;
  active: boolean;
  ai?: TabAiState;
}

export const AI_SEARCH_ADDRESS = 'tamberlyx://ai-search';
export const NEW_TAB_ADDRESS = 'tamberlyx://newtab';

function randomBase36(length: number): string {
  return Math.random().toString(36).replace(/^0\./, '').slice(0, length);
}

export function newTabId(now: number = Date.now()): string {
  return `tab-${now}-${randomBase36(7)}`;
}

export function newHistoryId(now: number = Date.now()): string {
  return `hist-${now}-${randomBase36(5)}`;
}

export function freshAiState(): TabAiState {
  return { query: '', output: '', intent: 'unknown', suggestions: [], actionRoute: null, streaming: false };
}

export function freshAssistantTab(): Tab {
  return {
    id: newTabId(),
    title: 'Orlaya',
    kind: 'aisearch',
    address: AI_SEARCH_ADDRESS,
    tamberlyxUri: AI_SEARCH_ADDRESS,
    history: [AI_SEARCH_ADDRESS],
    historyIndex: 0,
    active: true,
    ai: freshAiState(),
  };
}

export function freshNewTab(): Tab {
  return {
    id: newTabId(),
    title: 'New Tab',
    kind: 'newtab',
    address: NEW_TAB_ADDRESS,
    tamberlyxUri: NEW_TAB_ADDRESS,
    history: [NEW_TAB_ADDRESS],
    historyIndex: 0,
    active: true,
  };
}

/** A missing or empty history becomes [address]; an out-of-range index is pulled back in. */
export function normaliseHistory(tab: Tab): Tab {
  if (!Array.isArray(tab.history) || tab.history.length === 0) {
    return { ...tab, history: [tab.address], historyIndex: 0 };
  }
  const index = Number.isInteger(tab.historyIndex) ? tab.historyIndex : tab.history.length - 1;
  return { ...tab, historyIndex: Math.min(Math.max(index, 0), tab.history.length - 1) };
}
