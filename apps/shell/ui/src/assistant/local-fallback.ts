import { type DeploymentConfig, configValue, deployment } from '../config/deployment';

export interface DetectedIntent {
  category: string;
  confidence: number;
  actionRoute: string | null;
}

export interface OmniResult {
  rawQuery: string;
  streamedText: string;
  detectedIntent: DetectedIntent;
  ecosystemSuggestions: string[];
}

/** What an answer says about itself besides its text. */
export interface OmniMeta {
  queryId: string;
  detectedIntent: DetectedIntent;
  ecosystemSuggestions: string[];
}

export interface StreamHandlers {
  meta(meta: OmniMeta): void;
  chunk(text: string): void;
  done(): void;
}

/** The intent the chrome guesses on its own when no cloud answer is asked for. */
export function localFallbackResult(query: string): OmniResult {
  const q = query.toLowerCase();
  const has = (...words: string[]) => words.some((w) => q.includes(w));
  const result = (category: string, actionRoute: string | null, ecosystemSuggestions: string[]): OmniResult => ({
    rawQuery: query,
    streamedText: '',
    detectedIntent: { category, confidence: category === 'search' ? 1 : 0.92, actionRoute },
    ecosystemSuggestions,
  });
  if (has('bau', 'deploy', 'code', 'build', 'fablon')) {
    return result('build', 'tamberlyx://code', ['Neues Fablon Projekt initialisieren', 'F12 DevTools drawer öffnen', 'Lokales Repository deployen']);
  }
  if (has('post', 'link', 'social', 'linkedin')) {
    return result('social', 'tamberlyx://maestrel', ['LinkedIn Post-Entwurf generieren', 'Autopilot Warteschlange einsehen', 'Social Bridge Wizard starten']);
  }
  return result('search', null, [`Web-Suche nach '${query}'`, 'Zusammenfassung via Local AI anfordern']);
}

export function guestNotice(config: DeploymentConfig = deployment): string {
  return (
    'No AI search was executed. Sign in and confirm the current cloud cost preview to continue.\n\n' +
    `[Guest mode — browse free. Create a free User Kestrum account (${configValue('USER_KESTRUM_REGISTER_URL', config)}), ` +
    `load QK credits (${configValue('PAY_URL', config)}), and pay per use for cloud AI.]`
  );
}

export function isCloudEntitled(capabilities: readonly string[]): boolean {
  return capabilities.includes('ai:omni') || capabilities.includes('payg:cloud');
}

const REPLAY_PAUSE_MS = 8;
export type Pause = (ms: number) => Promise<void>;
export const pause: Pause = (ms) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Plays a locally produced answer the way a stream arrives: meta first, then one character at a time. */
export async function replay(result: OmniResult, queryId: string, handlers: StreamHandlers, wait: Pause = pause): Promise<OmniResult> {
  handlers.meta({ queryId, detectedIntent: result.detectedIntent, ecosystemSuggestions: result.ecosystemSuggestions });
  for (const character of result.streamedText) {
    await wait(REPLAY_PAUSE_MS);
    handlers.chunk(character);
  }
  handlers.done();
  return result;
}

export type SuggestionTarget = { kind: 'web' | 'custom'; address: string } | { kind: 'search'; query: string };

/** Where a clicked suggestion leads; anything unmatched becomes a new assistant search. */
export function suggestionTarget(suggestion: string, intent: string): SuggestionTarget {
  const s = suggestion.toLowerCase();
  const has = (...words: string[]) => words.some((w) => s.includes(w));
  if (has('fablon')) return { kind: 'custom', address: 'tamberlyx://fablon' };
  if (has('devtools', 'f12', 'deploy')) return { kind: 'custom', address: 'tamberlyx://code' };
  if (has('autopilot')) return { kind: 'custom', address: 'tamberlyx://maestrel/content-board' };
  if (has('social bridge')) return { kind: 'custom', address: 'tamberlyx://social/connect' };
  if (has('linkedin')) return { kind: 'custom', address: 'tamberlyx://maestrel/content-board' };
  if (intent === 'search' && has('web-suche')) {
    return { kind: 'web', address: `https://www.google.com/search?q=${encodeURIComponent(suggestion)}` };
  }
  return { kind: 'search', query: suggestion };
}

export const INTENT_LABELS: Readonly<Record<string, string>> = {
  search: 'Web Search',
  build: 'Build & Deploy',
  social: 'Content & Social',
};

export function intentLabel(intent: string): string {
  return INTENT_LABELS[intent] ?? 'Omni';
}
