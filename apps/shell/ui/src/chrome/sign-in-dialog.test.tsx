import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { type FakeHandler, installFakeBridge, removeFakeBridge } from '../shell/fake-bridge';
import { createChromeStore } from '../state/chrome-store';
import { createPanelStore } from '../state/panel-store';
import { StoresContext } from '../state/stores-context';
import { IdentityArea } from './identity-area';
import { SignInDialog } from './sign-in-dialog';

const config = {
  ecosystemDomain: 'tamberlyx.example',
  values: { OIDC_ISSUER: 'https://sso.tamberlyx.example/api/browser-sso', OIDC_CLIENT_ID: 'tamberlyx-browser', OIDC_REDIRECT_URI: 'tamberlyx://auth/callback', OIDC_SCOPE: 'openid' },
};

function mount(startLogin: FakeHandler) {
  const fake = installFakeBridge({ start_oidc_login: startLogin, cancel_oidc_login: () => null });
  const panels = createPanelStore();
  const chrome = createChromeStore({ panels, config });
  chrome.setState({ hydrated: true });
  render(
    <StoresContext.Provider value={{ chrome, panels }}>
      <IdentityArea />
      <SignInDialog />
    </StoresContext.Provider>,
  );
  return { fake, chrome, panels };
}

afterEach(() => {
  cleanup();
  removeFakeBridge();
  sessionStorage.clear();
});

describe('sign-in dialog', () => {
  it('opens from the account button, says "Opening…" while the window starts, and cancels', async () => {
    let open!: () => void;
    const { fake, panels } = mount(() => new Promise<null>((resolve) => (open = () => resolve(null))));
    fireEvent.click(screen.getByText('Sign in'));
    expect(screen.getByRole('dialog').textContent).toContain('Sign in via Tamberlyx SSO — a secure login window will open.');

    fireEvent.click(screen.getByText('Sign in with Tamberlyx'));
    const busy = await screen.findByText('Opening…');
    expect((busy as HTMLButtonElement).disabled).toBe(true);
    await vi.waitFor(() => expect(open).toBeTypeOf('function'));
    open();
    expect(((await screen.findByText('Sign in with Tamberlyx')) as HTMLButtonElement).disabled).toBe(false);

    fireEvent.click(screen.getByText('Cancel'));
    expect(panels.getState().loginOpen).toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(fake.calls.map((c) => c.name)).toContain('cancel_oidc_login');
    expect(sessionStorage.getItem('tamberlyx-oidc-verifier')).toBeNull();
  });

  it.each([
    { case: 'the native refusal', refusal: 'Refusing untrusted OIDC authorization host', status: 'Refusing untrusted OIDC authorization host' },
    { case: 'an empty refusal', refusal: '', status: 'OIDC login failed' },
  ])('a window that cannot open shows $case as status', async ({ refusal, status }) => {
    const { chrome } = mount(() => {
      throw refusal;
    });
    fireEvent.click(screen.getByText('Sign in'));
    fireEvent.click(screen.getByText('Sign in with Tamberlyx'));
    await screen.findByText('Sign in with Tamberlyx');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(chrome.getState().statusMessage).toBe(status);
  });
});
