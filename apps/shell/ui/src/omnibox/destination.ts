import { AI_SEARCH_ADDRESS } from '../state/tab';

export const SEARCH_ENGINES = [
  { id: 'tamberlyx', name: 'Tamberlyx AI Search', base: 'tamberlyx://ai-search?q=' },
  { id: 'google', name: 'Google', base: 'https://www.google.com/search?q=' },
  { id: 'duckduckgo', name: 'DuckDuckGo', base: 'https://duckduckgo.com/?q=' },
  { id: 'bing', name: 'Bing', base: 'https://www.bing.com/search?q=' },
  { id: 'perplexity', name: 'Perplexity', base: 'https://www.perplexity.ai/search?q=' },
] as const;

const CUSTOM_PREFIXES = ['tamberlyx://', 'tbx://', 'zolt://', 'tamberlyx:', 'tbx:', 'zolt:'] as const;

/** Slashed forms are listed first, so the first hit tells which form the text uses. */
export function isCustomAddress(text: string): boolean {
  return CUSTOM_PREFIXES.some((prefix) => text.startsWith(prefix));
}

/** "tamberlyx://" + the rest; the slash-less forms drop one leading "/" of the rest. */
export function canonicalCustomAddress(text: string): string | null {
  const prefix = CUSTOM_PREFIXES.find((p) => text.startsWith(p));
  if (prefix === undefined) return null;
  let rest = text.slice(prefix.length);
  if (!prefix.endsWith('//') && rest.startsWith('/')) rest = rest.slice(1);
  return `tamberlyx://${rest}`;
}

export function addressBadge(text: string): 'tbx' | 'tamberlyx' | 'web' {
  const trimmed = text.trim();
  if (trimmed.startsWith('tbx://')) return 'tbx';
  return isCustomAddress(trimmed) ? 'tamberlyx' : 'web';
}

const WEB_PREFIX = /^https?:\/\//i;
const LOOKS_LIKE_ADDRESS = /^(https?:\/\/|localhost[:/]|127\.0\.0\.1[:/]|[a-z0-9-]+\.(com|io|org|net|de|app|dev|ai)([/?]|$))/i;

export function isSearchPhrase(text: string): boolean {
  if (isCustomAddress(text) || WEB_PREFIX.test(text)) return false;
  const hasBlank = /\s/.test(text);
  const hasDot = text.includes('.');
  if (hasBlank && !hasDot) return true;
  return !LOOKS_LIKE_ADDRESS.test(text) && !(hasDot && !hasBlank);
}

export function searchAddress(query: string, engineId: string): string {
  const engine = SEARCH_ENGINES.find((e) => e.id === engineId) ?? SEARCH_ENGINES[1];
  return engine.base + encodeURIComponent(query);
}

/** Typed text (trimmed) → what to open: the assistant page, a search, or the text itself. */
export function destinationFor(text: string, engineId: string): string {
  if (text === '') return AI_SEARCH_ADDRESS;
  return isSearchPhrase(text) ? searchAddress(text, engineId) : text;
}

export function embeddedAssistantQuery(destination: string): string | null {
  if (!destination.startsWith(AI_SEARCH_ADDRESS)) return null;
  try {
    return new URL(destination.replace('tamberlyx://', 'https://dummy.invalid/')).searchParams.get('q');
  } catch {
    return null;
  }
}

export function isAssistantQuery(text: string): boolean {
  if (text === '' || isCustomAddress(text) || WEB_PREFIX.test(text)) return false;
  return !(text.includes('.') && !/\s/.test(text));
}
