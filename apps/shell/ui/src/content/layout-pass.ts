import { createTabWebview, setTabWebviewsSuspended, syncTabWebviews } from '../shell/tab-webviews';
import type { ContentRect } from './geometry';
import type { NativeTab } from './native-tabs';

/** What one pass places, read when the pass begins. */
export interface LayoutInputs {
  hydrated: boolean;
  tabs: readonly NativeTab[];
  /** The tab whose view is shown; null while the chrome shows a page of its own in front. */
  activeTabId: string | null;
  suspended: boolean;
}

export interface LayoutDependencies {
  read(): LayoutInputs;
  measure(): ContentRect | null;
  /** A view now shows (or is loading) this address. */
  placed?(tabId: string, url: string): void;
  /** Views of every tab not listed are gone. */
  synced?(tabIds: readonly string[]): void;
}

export interface LayoutScheduler {
  /** Asks for a pass; bursts of requests become one pass. */
  request(): void;
  stop(): void;
}

export const LAYOUT_DEBOUNCE_MS = 16;

async function layoutPass(deps: LayoutDependencies): Promise<void> {
  const inputs = deps.read();
  if (!inputs.hydrated) return;
  const rect = deps.measure();
  // Too small to show a page: the views stay where they were.
  if (rect === null) return;
  const ids = inputs.tabs.map((t) => t.id);
  await syncTabWebviews(ids);
  deps.synced?.(ids);
  // One at a time: the native side must see the placements in tab order.
  for (const tab of inputs.tabs) {
    await createTabWebview({ tabId: tab.id, url: tab.url, ...rect, active: !inputs.suspended && tab.id === inputs.activeTabId });
    deps.placed?.(tab.id, tab.url);
  }
  const active = inputs.activeTabId !== null && ids.includes(inputs.activeTabId) ? inputs.activeTabId : null;
  await setTabWebviewsSuspended(inputs.suspended, active);
}

/**
 * The only place where tab web views are created, moved, shown or hidden.
 * Passes never overlap: a request during a pass makes it run once more with
 * the state of that moment, until nothing asked for another.
 */
export function createLayoutScheduler(deps: LayoutDependencies, debounceMs = LAYOUT_DEBOUNCE_MS): LayoutScheduler {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let running = false;
  let dirty = false;
  let stopped = false;

  async function drain(): Promise<void> {
    running = true;
    try {
      do {
        dirty = false;
        try {
          await layoutPass(deps);
        } catch (reason) {
          // The next pass starts over; nothing to undo.
          console.error('Native page layout:', reason);
        }
      } while (dirty && !stopped);
    } finally {
      running = false;
    }
  }

  return {
    request() {
      if (stopped) return;
      if (running) {
        dirty = true;
        return;
      }
      clearTimeout(timer);
      timer = setTimeout(() => {
        timer = undefined;
        if (running) dirty = true;
        else void drain();
      }, debounceMs);
    },
    stop() {
      stopped = true;
      clearTimeout(timer);
      timer = undefined;
    },
  };
}
