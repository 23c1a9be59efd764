import { useEffect, useMemo, useRef } from 'preact/hooks';
import { FindBar } from './chrome/find-bar';
import { startNativeEvents } from './chrome/native-events';
import { installShortcuts } from './chrome/shortcuts';
import { SignInDialog } from './chrome/sign-in-dialog';
import { StatusToast } from './chrome/status-toast';
import { TitleBar } from './chrome/title-bar';
import { useContentSync } from './content/use-content-sync';
import { CloudCostDialog } from './dialogs/cloud-cost-dialog';
import { NavigationRow } from './omnibox/navigation-row';
import { BookmarksPanel } from './panels/bookmarks-panel';
import { HistoryMenu } from './panels/history-menu';
import { TabPane } from './pages/tab-pane';
import { GuidedTipsBanner } from './tips/guided-tips-banner';
import { SidePanels } from './panels/side-panels';
import { readBoot } from './shell/boot';
import { isShell } from './shell/bridge';
import { destroyAllTabWebviews } from './shell/commands';
import { createChromeStore } from './state/chrome-store';
import { createPanelStore } from './state/panel-store';
import { TerminalDrawer } from './terminal/terminal-drawer';
import { type Stores, StoresContext } from './state/stores-context';

export function createStores(): Stores {
  const panels = createPanelStore();
  return { chrome: createChromeStore({ panels, boot: readBoot() }), panels };
}

async function start(stores: Stores): Promise<void> {
  // Tab web views left from an earlier page of this window would cover the chrome.
  if (isShell()) await destroyAllTabWebviews().catch((reason: unknown) => console.warn('[tabs] destroy_all_tab_webviews failed:', reason));
  await stores.chrome.getState().init();
  performance.mark('hydrated');
  document.documentElement.dataset['hydrated'] = 'true';
}

export function App({ stores }: { stores?: Stores }) {
  const value = useMemo(() => stores ?? createStores(), [stores]);
  const header = useRef<HTMLDivElement>(null);
  const viewport = useRef<HTMLElement>(null);
  const contentSync = useContentSync(value, viewport, header);
  useEffect(() => {
    let stopNativeEvents = () => {};
    let stopped = false;
    const stopShortcuts = installShortcuts(value);
    start(value)
      .then(() => {
        if (stopped || !isShell()) return;
        stopNativeEvents = startNativeEvents(value, (report) => contentSync.current?.report(report));
      })
      .catch((reason: unknown) => console.error('Orlaya Browser start-up failed:', reason));
    return () => {
      stopped = true;
      stopShortcuts();
      stopNativeEvents();
    };
  }, [value, contentSync]);
  return (
    <StoresContext.Provider value={value}>
      <div class="chrome">
        <div class="chrome-header" ref={header}>
          <TitleBar />
          <NavigationRow />
          <FindBar />
          <HistoryMenu />
          <BookmarksPanel />
        </div>
        <GuidedTipsBanner />
        <div class="chrome-body">
          <main class="content-area" aria-label="Page content" ref={viewport}>
            <TabPane />
          </main>
          <SidePanels />
        </div>
        <TerminalDrawer />
        <SignInDialog />
        <CloudCostDialog />
        <StatusToast />
      </div>
    </StoresContext.Provider>
  );
}
