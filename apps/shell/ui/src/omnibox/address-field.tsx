import { useLayoutEffect, useRef } from 'preact/hooks';
import { useSelect, useStores } from '../state/stores-context';
import { addressBadge } from './destination';

export const ADDRESS_INPUT_ID = 'address-input';

export function AddressField() {
  const { chrome } = useStores();
  const text = useSelect(chrome, (s) => s.addressInput);
  const focusRequests = useSelect(chrome, (s) => s.addressFocusRequests);
  const input = useRef<HTMLInputElement>(null);
  const actions = chrome.getState();
  // After the render that put the new text in, so the selection covers it and typing replaces it.
  useLayoutEffect(() => {
    if (focusRequests === 0 || input.current === null) return;
    input.current.focus();
    input.current.select();
  }, [focusRequests]);
  return (
    <form
      class="address-field"
      role="search"
      onSubmit={(event) => {
        event.preventDefault();
        actions.navigateActive().catch((reason: unknown) => console.error('[omnibox] navigation failed:', reason));
      }}
    >
      <span class="address-field__badge" data-badge={addressBadge(text)}>
        {addressBadge(text)}
      </span>
      <input
        id={ADDRESS_INPUT_ID}
        ref={input}
        class="address-field__input"
        type="text"
        aria-label="Address"
        placeholder="Search or enter URL — tamberlyx:// · https://"
        spellcheck={false}
        autocomplete="off"
        value={text}
        onInput={(event) => actions.setAddressInput(event.currentTarget.value)}
      />
    </form>
  );
}
