import type { ComponentType } from 'preact';
import { useErrorBoundary } from 'preact/hooks';
import type { PanelState } from '../state/panel-store';
import { useSelect, useStores } from '../state/stores-context';
import { LocalAiPanel } from './local-ai-panel';
import { PageAssistantPanel } from './page-assistant-panel';

interface SidePanel {
  name: string;
  open: (panels: PanelState) => boolean;
  View: ComponentType;
}

/** The column's panels, top to bottom. */
export const SIDE_PANELS: readonly SidePanel[] = [
  { name: 'Page Assistant', open: (p) => p.pageAssistantOpen, View: PageAssistantPanel },
  { name: 'Local AI', open: (p) => p.aiPanelOpen, View: LocalAiPanel },
];

/** One panel that fails to render is replaced by a notice; the rest of the chrome keeps working. */
function GuardedPanel({ panel }: { panel: SidePanel }) {
  const [error] = useErrorBoundary((reason: unknown) => console.error(`${panel.name} panel crashed`, reason));
  if (error !== undefined) {
    return (
      <section class="side-panel side-panel--failed" aria-label={panel.name}>
        <h2>{panel.name}</h2>
        <p>This panel failed to render. The browser shell is still running.</p>
        <p class="side-panel__error">{error instanceof Error ? error.message : String(error)}</p>
      </section>
    );
  }
  return <panel.View />;
}

/** The open side panels, in a column right of the pages; absent while none is open. */
export function SidePanels({ panels: list = SIDE_PANELS }: { panels?: readonly SidePanel[] }) {
  const { panels } = useStores();
  // One flag per panel as a string, so the column re-renders only when a panel opens or closes.
  const flags = useSelect(panels, (s) => list.map((p) => (p.open(s) ? '1' : '0')).join(''));
  const shown = list.filter((_p, index) => flags[index] === '1');
  if (shown.length === 0) return null;
  return (
    <aside class="side-panels" aria-label="Side panels">
      {shown.map((panel) => (
        <GuardedPanel key={panel.name} panel={panel} />
      ))}
    </aside>
  );
}
