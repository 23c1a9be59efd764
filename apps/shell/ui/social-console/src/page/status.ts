import { failureText } from '../extension/host';
import type { WorkOutcome } from './worker-seam';

export function showStatus(status: HTMLElement, message: string, failed = false): void {
  status.textContent = message;
  status.setAttribute('role', failed ? 'alert' : 'status');
}

export type Work = () => Promise<WorkOutcome | void>;

/**
 * Runs a button's work with the status line telling what happens, and refreshes afterwards
 * whatever the outcome, so the page never shows state from before the work.
 */
export function buttonRunner(status: HTMLElement, refresh: () => Promise<void>): (work: Work) => Promise<void> {
  return async (work) => {
    showStatus(status, 'Working…');
    try {
      const outcome = await work();
      showStatus(status, outcome?.message || 'Done.');
    } catch (reason) {
      showStatus(status, failureText(reason), true);
    }
    try {
      await refresh();
    } catch {
      // The periodic refresh tries again shortly; the work's own outcome stays on screen.
    }
  };
}
