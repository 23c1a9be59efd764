import { useEffect, useRef, useState } from 'preact/hooks';
import { queueContentDraft } from '../assistant/content-draft';
import { summarizeLocally, translateLocally, workingText } from '../assistant/local-ai';
import { useSelect, useStores } from '../state/stores-context';

const QUEUED_MS = 2500;

/** Answers made on this machine from pasted text or the active tab; nothing is sent anywhere. */
export function LocalAiPanel() {
  const { chrome } = useStores();
  const tab = useSelect(chrome, (s) => s.tabs.find((t) => t.id === s.activeTabId));
  const liteMode = useSelect(chrome, (s) => s.settings.aiLiteMode);
  const [typed, setTyped] = useState('');
  const [working, setWorking] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  const [queued, setQueued] = useState(false);
  const queuedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(queuedTimer.current), []);

  const text = workingText(typed, tab);
  const answer = async (make: (text: string) => Promise<string>) => {
    setWorking(true);
    try {
      setResult(await make(text));
    } finally {
      setWorking(false);
    }
  };
  const sendToBoard = async () => {
    await queueContentDraft(tab?.title || 'Untitled', tab?.address ?? '', result || text);
    setQueued(true);
    clearTimeout(queuedTimer.current);
    queuedTimer.current = setTimeout(() => setQueued(false), QUEUED_MS);
  };
  const fail = (what: string) => (reason: unknown) => console.error(`[local-ai] ${what} failed:`, reason);

  return (
    <section class="side-panel local-ai" aria-label="Local AI">
      <header class="side-panel__head">
        <h2>Local AI</h2>
        <p class="side-panel__sub">{liteMode ? 'Lite mode · offline summary' : 'On-device · basic summary'}</p>
      </header>
      <textarea
        class="side-panel__input local-ai__text"
        rows={5}
        aria-label="Text for local AI"
        placeholder="Paste page text or leave empty for tab context…"
        value={typed}
        onInput={(event) => setTyped(event.currentTarget.value)}
      />
      <div class="side-panel__row">
        <button type="button" class="side-panel__button side-panel__button--primary local-ai__summarize" disabled={working} onClick={() => answer(summarizeLocally).catch(fail('Summarize'))}>
          Summarize
        </button>
        <button type="button" class="side-panel__button local-ai__translate" disabled={working} onClick={() => answer(translateLocally).catch(fail('Translate'))}>
          Translate DE
        </button>
      </div>
      {result !== null && (
        <>
          <pre class="side-panel__answer local-ai__result">{result}</pre>
          <button type="button" class="side-panel__button local-ai__send" onClick={() => sendToBoard().catch(fail('Send to Content Board'))}>
            Send to Content Board
          </button>
        </>
      )}
      {queued && (
        <p class="side-panel__note local-ai__queued" role="status">
          Queued for Maestrel Content Board
        </p>
      )}
    </section>
  );
}
