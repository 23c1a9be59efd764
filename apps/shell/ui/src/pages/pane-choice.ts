import type { Tab } from '../state/tab';

/** The built-in page that a tab's pane shows; "web" and "ecosystem" panes sit under native tab web views. */
export type PaneChoice = 'aisearch' | 'newtab' | 'settings' | 'help' | 'social' | 'preview' | 'ecosystem' | 'web';

const BY_KIND = ['aisearch', 'newtab', 'settings', 'help', 'social', 'preview'] as const;

// Custom addresses of other kinds still name a few pages; the rest fall back to the new-tab page.
const BY_ADDRESS: ReadonlyArray<readonly [string, PaneChoice]> = [
  ['ai-search', 'aisearch'],
  ['settings', 'settings'],
  ['help', 'help'],
];

export function paneFor(tab: Pick<Tab, 'kind' | 'ecosystemKey' | 'url' | 'tamberlyxUri'>): PaneChoice {
  const byKind = BY_KIND.find((kind) => kind === tab.kind);
  if (byKind !== undefined) return byKind;
  if (tab.kind === 'ecosystem' && (tab.ecosystemKey ?? '') !== '') return 'ecosystem';
  if (tab.kind === 'web' && (tab.url ?? '') !== '') return 'web';
  const uri = tab.tamberlyxUri ?? '';
  return BY_ADDRESS.find(([word]) => uri.includes(word))?.[1] ?? 'newtab';
}
