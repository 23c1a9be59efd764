import { useState } from 'preact/hooks';
import { useSelect, useStores } from '../state/stores-context';

export function SignInDialog() {
  const { chrome, panels } = useStores();
  const open = useSelect(panels, (s) => s.loginOpen);
  const [opening, setOpening] = useState(false);
  if (!open) return null;

  const cancel = () => {
    chrome
      .getState()
      .cancelLogin()
      .catch((reason: unknown) => console.warn('[auth] cancel failed:', reason));
    panels.getState().setLoginOpen(false);
  };
  const signIn = async () => {
    setOpening(true);
    try {
      await chrome.getState().loginWithOidc();
    } catch (reason) {
      chrome.getState().showStatus(reason instanceof Error && reason.message !== '' ? reason.message : 'OIDC login failed');
    } finally {
      setOpening(false);
    }
  };

  return (
    <div class="dialog-backdrop">
      <div class="dialog sign-in-dialog" role="dialog" aria-modal="true" aria-labelledby="sign-in-dialog-heading">
        <h2 id="sign-in-dialog-heading">Tamberlyx Account</h2>
        <p>Sign in via Tamberlyx SSO — a secure login window will open.</p>
        <div class="dialog__buttons">
          <button type="button" class="dialog__button" onClick={cancel}>
            Cancel
          </button>
          <button type="button" class="dialog__button dialog__button--primary" disabled={opening} onClick={() => void signIn()}>
            {opening ? 'Opening…' : 'Sign in with Tamberlyx'}
          </button>
        </div>
      </div>
    </div>
  );
}
