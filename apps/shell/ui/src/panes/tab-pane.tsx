import { useSelect, useStores } from '../state/stores-context';
import { AiSearchPage } from './ai-search-page';

/** The built-in page of the active tab; the other built-in pages arrive with their own work. */
export function TabPane() {
  const { chrome } = useStores();
  const tab = useSelect(chrome, (s) => s.tabs.find((t) => t.id === s.activeTabId));
  if (tab === undefined) return null;
  if (tab.kind === 'aisearch') return <AiSearchPage key={tab.id} tabId={tab.id} />;
  return (
    <section class="pane-placeholder" data-kind={tab.kind} aria-label={tab.title}>
      <h1>{tab.title}</h1>
      <p class="pane-placeholder__address">{tab.url ?? tab.address}</p>
    </section>
  );
}
