import { createContext } from 'preact';
import { useContext, useEffect, useState } from 'preact/hooks';
import type { StoreApi } from 'zustand/vanilla';
import type { ChromeStore } from './chrome-store';
import type { PanelStore } from './panel-store';

export interface Stores {
  chrome: ChromeStore;
  panels: PanelStore;
}

export const StoresContext = createContext<Stores | null>(null);

export function useStores(): Stores {
  const stores = useContext(StoresContext);
  if (stores === null) throw new Error('useStores outside StoresContext');
  return stores;
}

/** Re-renders when the selected slice changes (compared with Object.is). */
export function useSelect<S, T>(store: StoreApi<S>, select: (state: S) => T): T {
  const [value, setValue] = useState(() => select(store.getState()));
  useEffect(() => {
    setValue(() => select(store.getState()));
    return store.subscribe((state) => setValue(() => select(state)));
    // The selector is expected to be stable in meaning; re-subscribing on every render would be wasteful.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [store]);
  return value;
}
