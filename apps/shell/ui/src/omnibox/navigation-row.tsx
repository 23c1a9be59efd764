import { useState } from 'preact/hooks';
import { IdentityArea } from '../chrome/identity-area';
import type { ChromeState } from '../state/chrome-store';
import type { PanelState } from '../state/panel-store';
import { useSelect, useStores } from '../state/stores-context';
import { AddressField } from './address-field';

interface Tool {
  label: string;
  title: string;
  menuLabel: string;
  /** Secondary tools move into "More" below 1700 px; primary ones stay until 700 px. */
  tier: 'primary' | 'secondary';
  pressed?: (panels: PanelState) => boolean;
  run: (chrome: ChromeState, panels: PanelState) => unknown;
}

const TOOLS: readonly Tool[] = [
  { label: 'Ask', title: 'Ask about the current page (Ctrl+Shift+A)', menuLabel: 'Ask about this page', tier: 'primary', pressed: (p) => p.pageAssistantOpen, run: (_c, p) => p.togglePageAssistant() },
  { label: 'Find', title: 'Find in page (Ctrl+F)', menuLabel: 'Find in page', tier: 'secondary', run: (_c, p) => p.openFindBar() },
  { label: 'History', title: 'Browsing history', menuLabel: 'Browsing history', tier: 'secondary', run: (_c, p) => p.setHistoryOpen(true) },
  { label: '⧉', title: 'Duplicate tab', menuLabel: 'Duplicate tab', tier: 'secondary', run: (c) => c.duplicateTab() },
  { label: '⎘', title: 'Copy current page URL', menuLabel: 'Copy current URL', tier: 'secondary', run: (c) => c.copyActiveUrl() },
  { label: 'AI', title: 'Local AI — no cloud charge', menuLabel: 'Local AI', tier: 'primary', run: (_c, p) => p.toggleAi() },
  { label: 'Creative V2', title: 'Creative Studio V2 — wallet-billed image workflows', menuLabel: 'Creative Studio V2', tier: 'primary', pressed: (p) => p.creativePanelOpen, run: (_c, p) => p.toggleCreativePanel() },
  { label: 'Maestrel', title: 'Maestrel content and automation bridge', menuLabel: 'Maestrel Bridge', tier: 'secondary', run: (_c, p) => p.toggleAutopilot() },
  { label: 'CLI', title: 'Integrated Tamberlyx CLI (F12)', menuLabel: 'Tamberlyx CLI (F12)', tier: 'secondary', pressed: (p) => p.devToolsOpen, run: (c) => c.toggleTerminalDrawer() },
  { label: '☆', title: 'Bookmarks', menuLabel: 'Bookmarks', tier: 'secondary', pressed: (p) => p.bookmarksOpen, run: (_c, p) => p.setBookmarksOpen(!p.bookmarksOpen) },
  { label: '⚙', title: 'Settings', menuLabel: 'Settings', tier: 'secondary', run: (c) => c.openTamberlyx('tamberlyx://settings') },
  { label: 'Help', title: 'Orlaya Help Center and user guides', menuLabel: 'Help Center', tier: 'primary', run: (c) => c.openTamberlyx('tamberlyx://help') },
];

// The menu lists its entries in its own order, not the row's.
const MENU_ORDER = ['Ask', 'AI', 'Creative V2', 'Find', 'History', '☆', '⧉', '⎘', 'Maestrel', 'CLI', '⚙', 'Help'];

function run(tool: Tool, chrome: ChromeState, panels: PanelState) {
  Promise.resolve(tool.run(chrome, panels)).catch((reason: unknown) => console.error(`[toolbar] ${tool.title} failed:`, reason));
}

function MoreMenu() {
  const { chrome, panels } = useStores();
  const [open, setOpen] = useState(false);
  return (
    <div class="more-menu">
      <button type="button" class="nav-button more-menu__toggle" aria-expanded={open} aria-haspopup="menu" onClick={() => setOpen(!open)}>
        More
      </button>
      {open && (
        <div class="more-menu__list" role="menu">
          {MENU_ORDER.map((label) => TOOLS.find((t) => t.label === label)!).map((tool) => (
            <button
              key={tool.label}
              type="button"
              role="menuitem"
              class="more-menu__item"
              onClick={() => {
                setOpen(false);
                run(tool, chrome.getState(), panels.getState());
              }}
            >
              {tool.menuLabel}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function NavigationRow() {
  const { chrome, panels } = useStores();
  const active = useSelect(chrome, (s) => s.tabs.find((t) => t.id === s.activeTabId));
  const panelState = useSelect(panels, (s) => s);
  const actions = chrome.getState();
  const fail = (what: string) => (reason: unknown) => console.error(`[toolbar] ${what} failed:`, reason);
  const atStart = active === undefined || active.historyIndex <= 0;
  const atEnd = active === undefined || active.historyIndex >= active.history.length - 1;
  return (
    <nav class="navigation-row" aria-label="Navigation">
      <button type="button" class="nav-button" title="Back" aria-label="Back" disabled={atStart} onClick={() => actions.goBack().catch(fail('Back'))}>
        ←
      </button>
      <button type="button" class="nav-button" title="Forward" aria-label="Forward" disabled={atEnd} onClick={() => actions.goForward().catch(fail('Forward'))}>
        →
      </button>
      <button type="button" class="nav-button" title="Reload (Ctrl+R)" aria-label="Reload" onClick={() => actions.reload().catch(fail('Reload'))}>
        ↻
      </button>
      <button type="button" class="nav-button nav-button--wide-only" title="Home — Orlaya" aria-label="Home" onClick={() => actions.openTamberlyx('tamberlyx://ai-search').catch(fail('Home'))}>
        ◉
      </button>
      <button type="button" class="nav-button nav-button--wide-only" title="Bookmark current page" aria-label="Bookmark current page" onClick={() => actions.addBookmark().catch(fail('Bookmark'))}>
        ★
      </button>
      <AddressField />
      {TOOLS.map((tool) => (
        <button
          key={tool.label}
          type="button"
          class={`nav-button tool-button tool-button--${tool.tier}`}
          title={tool.title}
          aria-pressed={tool.pressed === undefined ? undefined : tool.pressed(panelState)}
          onClick={() => run(tool, chrome.getState(), panels.getState())}
        >
          {tool.label}
        </button>
      ))}
      <MoreMenu />
      <IdentityArea />
    </nav>
  );
}
