import type { SliceContext } from './slice-context';

export const TERMINAL_GATE_MESSAGE = 'Sign in for F12 DevTools — cli:terminal capability required';
export const TERMINAL_GATE_MS = 2800;

export interface TerminalSlice {
  /** The one gate of the "CLI" button, the "More" entry and F12: opens or closes the drawer. */
  toggleTerminalDrawer(): void;
}

export function createTerminalSlice({ get, deps }: SliceContext): TerminalSlice {
  return {
    toggleTerminalDrawer() {
      const identity = get().identity;
      // Before start-up has produced an identity the toggle goes through.
      if (identity !== null && !identity.capabilities.includes('cli:terminal')) {
        get().showStatus(TERMINAL_GATE_MESSAGE, TERMINAL_GATE_MS);
        return;
      }
      deps.panels?.getState().toggleDevTools();
    },
  };
}
