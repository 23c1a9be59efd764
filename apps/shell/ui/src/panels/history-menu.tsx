import { useEffect } from 'preact/hooks';
import { useSelect, useStores } from '../state/stores-context';

function visitTime(visitedAt: number): string {
  return new Date(visitedAt).toLocaleString();
}

/** The browsing history under the navigation row; opening an entry closes it. */
export function HistoryMenu() {
  const { chrome, panels } = useStores();
  const open = useSelect(panels, (s) => s.historyOpen);
  const history = useSelect(chrome, (s) => s.browsingHistory);
  const close = () => panels.getState().setHistoryOpen(false);

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') panels.getState().setHistoryOpen(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, panels]);

  if (!open) return null;
  const actions = chrome.getState();
  const fail = (what: string) => (reason: unknown) => console.error(`[history] ${what} failed:`, reason);
  return (
    <section class="history-menu" aria-labelledby="history-menu-heading">
      <header class="history-menu__head">
        <h2 id="history-menu-heading">History</h2>
        <button type="button" class="history-menu__close" aria-label="Close history" onClick={close}>
          ×
        </button>
      </header>
      {history.length === 0 ? (
        <p class="history-menu__empty">No history yet — start browsing.</p>
      ) : (
        <ul class="history-menu__list">
          {history.map((entry) => (
            <li key={entry.id} class="history-menu__entry">
              <button
                type="button"
                class="more-menu__item history-menu__open"
                onClick={() => {
                  close();
                  actions.openBookmark(entry.address).catch(fail('Opening an entry'));
                }}
              >
                <span class="history-menu__title">{entry.title}</span>
                <span class="history-menu__address">{entry.address}</span>
                <span class="history-menu__time">{visitTime(entry.visitedAt)}</span>
              </button>
              <button type="button" class="history-menu__remove" title="Remove" aria-label={`Remove ${entry.title}`} onClick={() => actions.removeHistoryItem(entry.id).catch(fail('Removing an entry'))}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      <button type="button" class="history-menu__clear" onClick={() => actions.clearHistory().catch(fail('Clearing'))}>
        Clear history
      </button>
    </section>
  );
}
