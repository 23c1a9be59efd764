import { createStore } from 'zustand/vanilla';

export interface CloudCostRequest {
  [field: string]: unknown;
}

export interface CloudCostPrompt extends CloudCostRequest {
  open: true;
  resolve: (accepted: boolean) => void;
}

export interface PanelState {
  aiPanelOpen: boolean;
  devToolsOpen: boolean;
  autopilotOpen: boolean;
  loginOpen: boolean;
  bookmarksOpen: boolean;
  historyOpen: boolean;
  findBarOpen: boolean;
  pageAssistantOpen: boolean;
  creativePanelOpen: boolean;
  cloudCostPrompt: CloudCostPrompt | null;
  toggleAi(): void;
  toggleDevTools(): void;
  toggleAutopilot(): void;
  togglePageAssistant(): void;
  /** Ctrl+Shift+A, wherever the keyboard is: brings the page assistant up, or puts it away when it is up. */
  openAssistant(): void;
  toggleCreativePanel(): void;
  /** F12, wherever the keyboard is. The terminal drawer's opening (its capability check included) belongs here. */
  toggleTerminalDrawer(): void;
  setLoginOpen(open: boolean): void;
  setBookmarksOpen(open: boolean): void;
  setHistoryOpen(open: boolean): void;
  setFindBarOpen(open: boolean): void;
  setDevToolsOpen(open: boolean): void;
  openCloudCostPrompt(request: CloudCostRequest, resolve: (accepted: boolean) => void): void;
  closeCloudCostPrompt(): void;
}

export function createPanelStore() {
  return createStore<PanelState>()((set) => ({
    aiPanelOpen: false,
    devToolsOpen: false,
    autopilotOpen: false,
    loginOpen: false,
    bookmarksOpen: false,
    historyOpen: false,
    findBarOpen: false,
    pageAssistantOpen: false,
    creativePanelOpen: false,
    cloudCostPrompt: null,
    toggleAi: () => set((s) => ({ aiPanelOpen: !s.aiPanelOpen })),
    toggleDevTools: () => set((s) => ({ devToolsOpen: !s.devToolsOpen })),
    toggleAutopilot: () => set((s) => ({ autopilotOpen: !s.autopilotOpen })),
    togglePageAssistant: () => set((s) => ({ pageAssistantOpen: !s.pageAssistantOpen })),
    openAssistant: () => set((s) => ({ pageAssistantOpen: !s.pageAssistantOpen })),
    toggleCreativePanel: () => set((s) => ({ creativePanelOpen: !s.creativePanelOpen })),
    toggleTerminalDrawer: () => set((s) => ({ devToolsOpen: !s.devToolsOpen })),
    setLoginOpen: (open) => set({ loginOpen: open }),
    setBookmarksOpen: (open) => set({ bookmarksOpen: open }),
    setHistoryOpen: (open) => set({ historyOpen: open }),
    setFindBarOpen: (open) => set({ findBarOpen: open }),
    setDevToolsOpen: (open) => set({ devToolsOpen: open }),
    openCloudCostPrompt: (request, resolve) => set({ cloudCostPrompt: { ...request, open: true, resolve } }),
    closeCloudCostPrompt: () => set({ cloudCostPrompt: null }),
  }));
}

export type PanelStore = ReturnType<typeof createPanelStore>;
