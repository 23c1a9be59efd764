import { useStores } from '../state/stores-context';

/** A labelled address a page offers as a button or link. */
export interface PageAction {
  readonly label: string;
  readonly address: string;
}

/** What a page button does with its address: open it in the active tab, logging a refusal. */
export function useOpenAddress(page: string): (address: string) => void {
  const { chrome } = useStores();
  return (address) => {
    chrome
      .getState()
      .openTamberlyx(address)
      .catch((reason: unknown) => console.error(`[${page}] could not open ${address}:`, reason));
  };
}
