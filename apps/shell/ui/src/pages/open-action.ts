import { useStores } from '../state/stores-context';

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
