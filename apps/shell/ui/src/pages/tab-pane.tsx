import { useSelect, useStores } from '../state/stores-context';
import type { Tab } from '../state/tab';
import { paneFor } from './pane-choice';
import { AiSearchPage } from './ai-search/ai-search-page';
import { EcosystemPage } from './ecosystem/ecosystem-page';
import { HelpCenter } from './help-center/help-center';
import { LoadErrorPage } from './load-error/load-error-page';
import { NewTabPage } from './new-tab/new-tab-page';
import { PreviewPage } from './preview/preview-page';
import { SettingsPage } from './settings/settings-page';
import { WebPlaceholder } from './web-placeholder';

/** Pages that arrive with their own work show where they will be. */
function Placeholder({ tab }: { tab: Tab }) {
  return (
    <section class="pane-placeholder" data-kind={tab.kind} aria-label={tab.title}>
      <h1>{tab.title}</h1>
      <p class="pane-placeholder__address">{tab.url ?? tab.address}</p>
    </section>
  );
}

function PaneContent({ tab }: { tab: Tab }) {
  switch (paneFor(tab)) {
    case 'aisearch':
      return <AiSearchPage tabId={tab.id} />;
    case 'newtab':
      return <NewTabPage />;
    case 'help':
      return <HelpCenter />;
    case 'preview':
      return <PreviewPage tab={tab} />;
    case 'ecosystem':
      return <EcosystemPage tab={tab} />;
    case 'web':
      return <WebPlaceholder tab={tab} />;
    case 'settings':
      return <SettingsPage />;
    case 'social':
      return <Placeholder tab={tab} />;
  }
}

/**
 * One pane per open tab. Inactive panes are hidden rather than removed, so what
 * a page holds (a typed query, a publish result) survives switching tabs.
 */
export function TabPane() {
  const { chrome } = useStores();
  const tabs = useSelect(chrome, (s) => s.tabs);
  const activeTabId = useSelect(chrome, (s) => s.activeTabId);
  const loadErrors = useSelect(chrome, (s) => s.loadErrors);
  return (
    <>
      {tabs.map((tab) => {
        const error = loadErrors[tab.id];
        return (
          <div key={tab.id} class="tab-pane" data-tab-id={tab.id} data-pane={error === undefined ? paneFor(tab) : 'load-error'} hidden={tab.id !== activeTabId}>
            {error === undefined ? <PaneContent tab={tab} /> : <LoadErrorPage tabId={tab.id} error={error} />}
          </div>
        );
      })}
    </>
  );
}
