import type { SliceContext } from './slice-context';

export interface StatusSlice {
  statusMessage: string | null;
  showStatus(message: string | null, durationMs?: number): void;
}

export function createStatusSlice({ set }: SliceContext): StatusSlice {
  let statusTimer: ReturnType<typeof setTimeout> | undefined;
  return {
    statusMessage: null,

    showStatus(message, durationMs) {
      // A newer message replaces the older one, and so does its timer.
      clearTimeout(statusTimer);
      statusTimer = undefined;
      set({ statusMessage: message });
      if (durationMs !== undefined) statusTimer = setTimeout(() => set({ statusMessage: null }), durationMs);
    },
  };
}
