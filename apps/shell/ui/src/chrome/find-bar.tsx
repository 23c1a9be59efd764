import { useEffect, useRef, useState } from 'preact/hooks';
import { findInTabWebview } from '../shell/commands';
import { useSelect, useStores } from '../state/stores-context';
import { type Finders, findInChrome, findInPage } from './find-in-page';

const DEFAULT_FINDERS: Finders = { native: findInTabWebview, chrome: findInChrome };

/** The find bar below the navigation row; it belongs to the header, so the pages' area shrinks while it shows. */
export function FindBar({ finders = DEFAULT_FINDERS }: { finders?: Finders }) {
  const { chrome, panels } = useStores();
  const open = useSelect(panels, (s) => s.findBarOpen);
  const requests = useSelect(panels, (s) => s.findBarRequests);
  const [query, setQuery] = useState('');
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    field.current?.focus();
    field.current?.select();
  }, [open, requests]);

  if (!open) return null;
  const close = () => panels.getState().setFindBarOpen(false);
  const search = (forward: boolean) => {
    const state = chrome.getState();
    const tab = state.tabs.find((t) => t.id === state.activeTabId);
    findInPage(tab, query, forward, finders).catch((reason: unknown) => console.warn('[find] search failed:', reason));
  };
  return (
    <div class="find-bar" role="search" aria-label="Find in page">
      <input
        ref={field}
        class="find-bar__input"
        type="search"
        placeholder="Find in page…"
        aria-label="Find in page"
        value={query}
        onInput={(event) => setQuery(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            search(!event.shiftKey);
          } else if (event.key === 'Escape') {
            event.preventDefault();
            close();
          }
        }}
      />
      <button type="button" class="nav-button" title="Previous" aria-label="Previous" onClick={() => search(false)}>
        ↑
      </button>
      <button type="button" class="nav-button" title="Next" aria-label="Next" onClick={() => search(true)}>
        ↓
      </button>
      <button type="button" class="nav-button" title="Close" aria-label="Close find bar" onClick={close}>
        ×
      </button>
    </div>
  );
}
