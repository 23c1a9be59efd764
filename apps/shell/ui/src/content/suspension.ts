import type { PanelState } from '../state/panel-store';

/** An open popup menu of the chrome (the toolbar's "More"), seen through its toggle's state. */
export const OPEN_POPUP_MENU = '[aria-haspopup="menu"][aria-expanded="true"]';

export function popupMenuOpen(root: ParentNode): boolean {
  return root.querySelector(OPEN_POPUP_MENU) !== null;
}

/** Native views are drawn above the chrome, so every overlay that reaches the content area hides them. */
export function isSuspended(panels: PanelState, menuOpen: boolean): boolean {
  return panels.loginOpen || panels.bookmarksOpen || panels.historyOpen || panels.cloudCostPrompt !== null || menuOpen;
}

/** Calls `changed` whenever a popup menu opens or closes anywhere in the document. */
export function watchPopupMenus(doc: Document, changed: (open: boolean) => void): () => void {
  let open = popupMenuOpen(doc);
  const observer = new MutationObserver(() => {
    const now = popupMenuOpen(doc);
    if (now === open) return;
    open = now;
    changed(now);
  });
  observer.observe(doc.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-expanded'] });
  return () => observer.disconnect();
}
