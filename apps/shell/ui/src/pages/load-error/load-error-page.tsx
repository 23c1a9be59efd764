import type { LoadError } from '../../content/load-errors';
import { useStores } from '../../state/stores-context';
import { loadErrorText } from './load-error-model';

/** The chrome's own page over a tab whose load failed; the tab's view stays parked behind it. */
export function LoadErrorPage({ tabId, error }: { tabId: string; error: LoadError }) {
  const { chrome } = useStores();
  const { heading, explanation } = loadErrorText(error);
  const fail = (what: string) => (reason: unknown) => console.error(`[tabs] ${what} failed:`, reason);
  return (
    <section class="load-error" aria-label={heading} data-reason={error.reason}>
      <h1 class="load-error__heading">{heading}</h1>
      <p class="load-error__explanation">{explanation}</p>
      <p class="load-error__address">{error.url}</p>
      {error.message !== '' && <p class="load-error__detail">{error.message}</p>}
      <div class="load-error__actions">
        <button type="button" class="page-button page-button--primary" disabled={error.retrying} onClick={() => chrome.getState().retryLoad(tabId).catch(fail('Try again'))}>
          {error.retrying ? 'Trying again…' : 'Try again'}
        </button>
        {error.httpAlternative !== null && (
          <button type="button" class="load-error__alternative" onClick={() => chrome.getState().navigateActive(error.httpAlternative!).catch(fail('Trying http'))}>
            Try {error.httpAlternative}
          </button>
        )}
      </div>
    </section>
  );
}
