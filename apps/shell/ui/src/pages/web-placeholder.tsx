import { isShell } from '../shell/bridge';
import type { Tab } from '../state/tab';
import { PAGE_FRAME_SANDBOX } from './frame-sandbox';

/** In the shell the native tab web view covers this pane; elsewhere a frame stands in for it. */
export function WebPlaceholder({ tab }: { tab: Tab }) {
  if (isShell()) return <div class="web-placeholder" data-url={tab.url} aria-label={tab.title} title={tab.title} />;
  return <iframe class="pane-frame" src={tab.url} sandbox={PAGE_FRAME_SANDBOX} title={tab.title} />;
}
