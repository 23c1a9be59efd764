import type { RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { isShell } from '../shell/bridge';
import type { Stores } from '../state/stores-context';
import { type ContentSync, startContentSync } from './content-sync';

/** Runs the tab web view sync while the chrome is shown, inside the shell only; answers the running sync. */
export function useContentSync(stores: Stores, viewport: RefObject<HTMLElement | null>, header: RefObject<HTMLElement | null>): RefObject<ContentSync | null> {
  const sync = useRef<ContentSync | null>(null);
  useEffect(() => {
    if (!isShell() || viewport.current === null) return;
    const running = startContentSync({ chrome: stores.chrome, panels: stores.panels, viewport: viewport.current, header: header.current });
    sync.current = running;
    return () => {
      running.stop();
      sync.current = null;
    };
  }, [stores, viewport, header]);
  return sync;
}
