import type { RefObject } from 'preact';
import { useEffect } from 'preact/hooks';
import { isShell } from '../shell/bridge';
import type { Stores } from '../state/stores-context';
import { startContentSync } from './content-sync';

/** Runs the tab web view sync while the chrome is shown, inside the shell only. */
export function useContentSync(stores: Stores, viewport: RefObject<HTMLElement | null>, header: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    if (!isShell() || viewport.current === null) return;
    return startContentSync({ chrome: stores.chrome, panels: stores.panels, viewport: viewport.current, header: header.current });
  }, [stores, viewport, header]);
}
