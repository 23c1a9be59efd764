import { chromeCloudSession, confirmWithDialog } from '../../assistant/cloud-session';
import type { StreamHandlers } from '../../assistant/local-fallback';
import { subscribeToStreamEvents } from '../../assistant/native-stream';
import { runSearchFlow } from '../../assistant/search-flow';
import { isShell } from '../../shell/bridge';
import { type TabAiState, freshAiState } from '../tab';
import type { SliceContext } from './slice-context';
import { replaceActiveTab } from './tabs';

export interface AssistantSlice {
  setQuery(query: string): void;
  clearTabAi(): void;
  executeAiSearch(query: string, tabId?: string): Promise<void>;
  /** Goes up whenever a cloud request may have charged the wallet, so read-outs read it again. */
  walletRevision: number;
  walletCharged(): void;
}

export function createAssistantSlice({ set, get, config, deps }: SliceContext): AssistantSlice {
  return {
    setQuery(query) {
      replaceActiveTab(set, (t) => ({ ...t, ai: { ...(t.ai ?? freshAiState()), query } }));
    },

    walletRevision: 0,

    walletCharged() {
      set((s) => ({ walletRevision: s.walletRevision + 1 }));
    },

    clearTabAi() {
      replaceActiveTab(set, (t) => ({ ...t, ai: freshAiState() }));
    },

    async executeAiSearch(query, tabId) {
      const q = query.trim();
      if (q === '') return;
      const id = tabId ?? get().activeTabId;
      const updateAi = (update: (ai: TabAiState) => Partial<TabAiState>) =>
        set((s) => ({ tabs: s.tabs.map((t) => (t.id === id ? { ...t, ai: { ...(t.ai ?? freshAiState()), ...update(t.ai ?? freshAiState()) } } : t)) }));
      updateAi(() => ({ query: q, output: '', streaming: true, suggestions: [], actionRoute: null }));
      const handlers: StreamHandlers = {
        meta: (meta) =>
          updateAi(() => ({
            intent: (meta.detectedIntent.category || 'unknown') as TabAiState['intent'],
            suggestions: meta.ecosystemSuggestions,
            actionRoute: meta.detectedIntent.actionRoute ?? null,
          })),
        chunk: (text) => updateAi((ai) => ({ output: ai.output + text })),
        done: () => updateAi(() => ({ streaming: false })),
      };
      try {
        const session = chromeCloudSession({ getState: get }, deps.panels, config);
        await runSearchFlow(q, handlers, {
          identity: get().identity,
          accessToken: () => session.accessToken(),
          confirm: confirmWithDialog(session),
          openLocalAi: () => deps.panels?.getState().setAiPanelOpen(true),
          charged: session.charged,
          config,
          ...(isShell() ? { subscribe: subscribeToStreamEvents } : {}),
          ...(deps.pause === undefined ? {} : { pause: deps.pause }),
          ...deps.searchFlow,
        });
      } catch (reason) {
        console.error('AI Omni-Query failed', reason);
        updateAi(() => ({ streaming: false }));
        get().showStatus('AI search failed — try again', 3000);
      }
    },
  };
}
