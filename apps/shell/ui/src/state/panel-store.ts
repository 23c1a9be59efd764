import { createStore } from 'zustand/vanilla';
import type { CloudChoice, CloudCostRequest } from '../assistant/cloud-cost';

export interface CloudCostPrompt extends CloudCostRequest {
  open: true;
  resolve: (choice: CloudChoice) => void;
}

export interface PanelState {
  aiPanelOpen: boolean;
  devToolsOpen: boolean;
  autopilotOpen: boolean;
  loginOpen: boolean;
  bookmarksOpen: boolean;
  historyOpen: boolean;
  findBarOpen: boolean;
  /** Counts requests to open the find bar, so a request while it is open still focuses its field. */
  findBarRequests: number;
  pageAssistantOpen: boolean;
  creativePanelOpen: boolean;
  cloudCostPrompt: CloudCostPrompt | null;
  toggleAi(): void;
  toggleDevTools(): void;
  toggleAutopilot(): void;
  togglePageAssistant(): void;
  toggleCreativePanel(): void;
  setLoginOpen(open: boolean): void;
  setBookmarksOpen(open: boolean): void;
  setHistoryOpen(open: boolean): void;
  setFindBarOpen(open: boolean): void;
  /** Shows the find bar with its field focused (Ctrl+F, "Find"). */
  openFindBar(): void;
  setDevToolsOpen(open: boolean): void;
  setAiPanelOpen(open: boolean): void;
  /** Shows the dialog for one request; a request still waiting is answered "cancel". */
  openCloudCostPrompt(request: CloudCostRequest, resolve: (choice: CloudChoice) => void): void;
  closeCloudCostPrompt(): void;
}

export function createPanelStore() {
  return createStore<PanelState>()((set, get) => ({
    aiPanelOpen: false,
    devToolsOpen: false,
    autopilotOpen: false,
    loginOpen: false,
    bookmarksOpen: false,
    historyOpen: false,
    findBarOpen: false,
    findBarRequests: 0,
    pageAssistantOpen: false,
    creativePanelOpen: false,
    cloudCostPrompt: null,
    toggleAi: () => set((s) => ({ aiPanelOpen: !s.aiPanelOpen })),
    toggleDevTools: () => set((s) => ({ devToolsOpen: !s.devToolsOpen })),
    toggleAutopilot: () => set((s) => ({ autopilotOpen: !s.autopilotOpen })),
    togglePageAssistant: () => set((s) => ({ pageAssistantOpen: !s.pageAssistantOpen })),
    toggleCreativePanel: () => set((s) => ({ creativePanelOpen: !s.creativePanelOpen })),
    setLoginOpen: (open) => set({ loginOpen: open }),
    setBookmarksOpen: (open) => set({ bookmarksOpen: open }),
    setHistoryOpen: (open) => set({ historyOpen: open }),
    setFindBarOpen: (open) => set({ findBarOpen: open }),
    openFindBar: () => set((s) => ({ findBarOpen: true, findBarRequests: s.findBarRequests + 1 })),
    setDevToolsOpen: (open) => set({ devToolsOpen: open }),
    setAiPanelOpen: (open) => set({ aiPanelOpen: open }),
    openCloudCostPrompt: (request, resolve) => {
      // The dialog holds one request; one it replaces must not leave its caller waiting for ever.
      get().cloudCostPrompt?.resolve('cancel');
      set({ cloudCostPrompt: { ...request, open: true, resolve } });
    },
    closeCloudCostPrompt: () => set({ cloudCostPrompt: null }),
  }));
}

export type PanelStore = ReturnType<typeof createPanelStore>;

/** Opens the cost dialog for a request and waits for the user's choice, which also closes it. */
export function confirmCloudCost(panels: PanelStore, request: CloudCostRequest): Promise<CloudChoice> {
  return new Promise((resolve) => {
    const answer = (choice: CloudChoice) => {
      // Only this request's own dialog closes; a newer one that replaced it stays open.
      if (panels.getState().cloudCostPrompt?.resolve === answer) panels.getState().closeCloudCostPrompt();
      resolve(choice);
    };
    panels.getState().openCloudCostPrompt(request, answer);
  });
}
