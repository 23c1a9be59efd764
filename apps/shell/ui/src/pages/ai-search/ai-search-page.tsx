import { LOGO_URL } from '../../brand';
import { useEffect, useRef } from 'preact/hooks';
import { intentLabel, suggestionTarget } from '../../assistant/local-fallback';
import { useSelect, useStores } from '../../state/stores-context';
import { freshAiState } from '../../state/tab';

export function AiSearchPage({ tabId }: { tabId: string }) {
  const { chrome } = useStores();
  const tab = useSelect(chrome, (s) => s.tabs.find((t) => t.id === tabId));
  const input = useRef<HTMLInputElement>(null);
  const active = tab?.active === true;
  useEffect(() => {
    if (active) input.current?.focus();
  }, [active]);
  if (tab === undefined) return null;
  const ai = tab.ai ?? freshAiState();
  const actions = chrome.getState();
  const fail = (reason: unknown) => console.error('[ai-search] failed:', reason);
  const setQuery = (query: string) =>
    chrome.setState((s) => ({ tabs: s.tabs.map((t) => (t.id === tabId ? { ...t, ai: { ...(t.ai ?? freshAiState()), query } } : t)) }));
  const onSuggestion = (text: string) => {
    const target = suggestionTarget(text, ai.intent);
    if (target.kind === 'search') actions.executeAiSearch(target.query, tabId).catch(fail);
    else if (target.kind === 'web') actions.navigateActive(target.address).catch(fail);
    else actions.openTamberlyx(target.address).catch(fail);
  };
  return (
    <section class="ai-search" aria-label="Tamberlyx AI Search">
      <img class="ai-search__logo" src={LOGO_URL} alt="" width={72} height={72} />
      <h1>Orlaya Browser</h1>
      <p class="ai-search__line">Tamberlyx AI Search</p>
      <p class="ai-search__sub">Omni-intent search — build, social, and web connected to Tamberlyx cloud</p>
      <form
        class="ai-search__form"
        onSubmit={(event) => {
          event.preventDefault();
          actions.executeAiSearch(ai.query, tabId).catch(fail);
        }}
      >
        <input
          ref={input}
          class="ai-search__input"
          type="text"
          aria-label="Ask"
          placeholder="Ask anything — deploy, LinkedIn post, or search the web…"
          spellcheck={false}
          value={ai.query}
          onInput={(event) => setQuery(event.currentTarget.value)}
        />
        <button type="submit" class="ai-search__submit" disabled={ai.streaming || ai.query.trim() === ''}>
          {ai.streaming ? 'Thinking…' : 'Search'}
        </button>
      </form>
      {(ai.output !== '' || ai.streaming) && (
        <div class="ai-search__result">
          <div class="ai-search__badges">
            <span class="badge">{intentLabel(ai.intent)}</span>
            {ai.streaming && <span class="badge badge--live">Streaming…</span>}
          </div>
          <p class="ai-search__output">
            {ai.output}
            {ai.streaming && <span class="ai-search__cursor">▍</span>}
          </p>
          {ai.actionRoute !== null && !ai.streaming && (
            <button type="button" class="ai-search__action" onClick={() => actions.openTamberlyx(ai.actionRoute!).catch(fail)}>
              Open suggested action
            </button>
          )}
        </div>
      )}
      {ai.suggestions.length > 0 && (
        <div class="ai-search__suggestions">
          <h2>Ecosystem suggestions</h2>
          {ai.suggestions.map((s) => (
            <button key={s} type="button" class="ai-search__suggestion" onClick={() => onSuggestion(s)}>
              {s}
            </button>
          ))}
        </div>
      )}
      <button type="button" class="ai-search__classic" onClick={() => actions.openTamberlyx('tamberlyx://newtab').catch(fail)}>
        Classic New Tab (pillars)
      </button>
    </section>
  );
}
