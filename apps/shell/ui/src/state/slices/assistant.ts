import { type StreamHandlers, guestNotice, isCloudEntitled, localFallbackResult, replay } from '../../assistant/local-fallback';
import { type TabAiState, freshAiState } from '../tab';
import type { SliceContext } from './slice-context';
import { replaceActiveTab } from './tabs';

export interface AssistantSlice {
  setQuery(query: string): void;
  clearTabAi(): void;
  executeAiSearch(query: string, tabId?: string): Promise<void>;
}

export function createAssistantSlice({ set, get, config, deps }: SliceContext): AssistantSlice {
  return {
    setQuery(query) {
      replaceActiveTab(set, (t) => ({ ...t, ai: { ...(t.ai ?? freshAiState()), query } }));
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
        const capabilities = get().identity?.capabilities ?? [];
        const queryId = `q-${Date.now()}`;
        if (!isCloudEntitled(capabilities)) {
          await replay({ ...localFallbackResult(q), streamedText: guestNotice(config) }, queryId, handlers, deps.pause);
        } else if (deps.cloudSearch !== undefined) {
          await deps.cloudSearch(q, handlers);
        } else {
          // Without a cloud flow there is no token to confirm a charge with: the answer stays local.
          deps.panels?.getState().toggleAi();
          const text = 'Cloud AI was not requested. Open the AI panel to check whether local AI is available on this device.';
          await replay({ ...localFallbackResult(q), streamedText: text }, queryId, handlers, deps.pause);
        }
      } catch (reason) {
        console.error('AI Omni-Query failed', reason);
        updateAi(() => ({ streaming: false }));
        get().showStatus('AI search failed — try again', 3000);
      }
    },
  };
}
