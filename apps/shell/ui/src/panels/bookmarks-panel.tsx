import { useSelect, useStores } from '../state/stores-context';

/** The bookmarks under the navigation row; while it is open the pages' native views are suspended. */
export function BookmarksPanel() {
  const { chrome, panels } = useStores();
  const open = useSelect(panels, (s) => s.bookmarksOpen);
  const bookmarks = useSelect(chrome, (s) => s.bookmarks);
  if (!open) return null;
  const close = () => panels.getState().setBookmarksOpen(false);
  const actions = chrome.getState();
  const fail = (what: string) => (reason: unknown) => console.error(`[bookmarks] ${what} failed:`, reason);
  return (
    <section class="bookmarks-panel" aria-labelledby="bookmarks-panel-heading">
      <header class="history-menu__head">
        <h2 id="bookmarks-panel-heading">Bookmarks</h2>
        <button type="button" class="history-menu__close" aria-label="Close bookmarks" onClick={close}>
          ×
        </button>
      </header>
      {bookmarks.length === 0 ? (
        <p class="history-menu__empty">No bookmarks yet — star the address bar.</p>
      ) : (
        <ul class="history-menu__list">
          {bookmarks.map((bookmark) => (
            <li key={bookmark.id} class="history-menu__entry">
              <button
                type="button"
                class="more-menu__item history-menu__open"
                title={bookmark.address}
                onClick={() => {
                  // The page opened must be seen, so the panel that hides it goes.
                  close();
                  actions.openBookmark(bookmark.address).catch(fail('Opening a bookmark'));
                }}
              >
                <span class="history-menu__title">{bookmark.title}</span>
              </button>
              <button type="button" class="history-menu__remove" title="Remove" aria-label={`Remove ${bookmark.title}`} onClick={() => actions.removeBookmark(bookmark.id).catch(fail('Removing a bookmark'))}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
