import { useState } from 'preact/hooks';
import { chromeCloudSession, pageQuestionDeps } from '../assistant/cloud-session';
import { askAboutPage, pageAddress, pageAssistantErrorText, questionMessage, readPageContext, summaryMessage } from '../assistant/page-assistant';
import { isShell } from '../shell/bridge';
import { extractTabPageText } from '../shell/commands';
import { useSelect, useStores } from '../state/stores-context';

type Shown = { kind: 'answer' | 'error'; text: string } | null;

/** Questions about the page in the active tab, answered by the cloud after the cost dialog. */
export function PageAssistantPanel() {
  const stores = useStores();
  const tab = useSelect(stores.chrome, (s) => s.tabs.find((t) => t.id === s.activeTabId));
  const [question, setQuestion] = useState('');
  const [working, setWorking] = useState(false);
  const [shown, setShown] = useState<Shown>(null);

  const run = async (kind: 'summary' | 'question') => {
    if (tab === undefined || working) return;
    if (kind === 'question' && question.trim() === '') return;
    setWorking(true);
    setShown(null);
    let context = '';
    try {
      context = await readPageContext(tab, isShell() ? extractTabPageText : null);
      const message = kind === 'summary' ? summaryMessage(context) : questionMessage(question, context);
      const answer = await askAboutPage(message, context, pageQuestionDeps(chromeCloudSession(stores.chrome, stores.panels)));
      setShown({ kind: 'answer', text: answer });
    } catch (reason) {
      setShown({ kind: 'error', text: pageAssistantErrorText(reason, context, kind === 'summary' ? 'Could not summarize page' : 'Could not answer') });
    } finally {
      setWorking(false);
    }
  };

  return (
    <section class="side-panel page-assistant" aria-label="Page Assistant">
      <header class="side-panel__head">
        <h2>Page Assistant</h2>
        <p class="side-panel__sub">Ask about the page you're on — cloud answers use QK credits</p>
      </header>
      <div class="page-assistant__page">
        <strong class="page-assistant__title">{tab?.title || 'Current page'}</strong>
        <span class="page-assistant__address">{tab === undefined ? '' : pageAddress(tab)}</span>
      </div>
      <button type="button" class="side-panel__button side-panel__button--primary page-assistant__summarize" disabled={working} onClick={() => void run('summary')}>
        Summarize page
      </button>
      <form
        class="page-assistant__form"
        onSubmit={(event) => {
          event.preventDefault();
          void run('question');
        }}
      >
        <input
          class="side-panel__input page-assistant__question"
          type="text"
          aria-label="Question about this page"
          placeholder="Ask about this page…"
          value={question}
          disabled={working}
          onInput={(event) => setQuestion(event.currentTarget.value)}
        />
        <button type="submit" class="side-panel__button page-assistant__ask" disabled={working}>
          Ask
        </button>
      </form>
      {working && <p class="side-panel__working">Reading page &amp; thinking…</p>}
      {shown?.kind === 'answer' && <pre class="side-panel__answer page-assistant__answer">{shown.text}</pre>}
      {shown?.kind === 'error' && (
        <p class="side-panel__error page-assistant__error" role="alert">
          {shown.text}
        </p>
      )}
    </section>
  );
}
