import { useEffect, useState } from 'preact/hooks';
import { identityAreaView } from '../auth/identity-area-view';
import { pollWallet } from '../auth/wallet-polling';
import { type WalletSummary, creditsPage, readWallet } from '../services/wallet';
import { useSelect, useStores } from '../state/stores-context';

export function IdentityArea() {
  const { chrome, panels } = useStores();
  const hydrated = useSelect(chrome, (s) => s.hydrated);
  const identity = useSelect(chrome, (s) => s.identity);
  const buildInfo = useSelect(chrome, (s) => s.buildInfo);
  const walletRevision = useSelect(chrome, (s) => s.walletRevision);
  const [wallet, setWallet] = useState<WalletSummary | null>(null);

  const read = () => chrome.getState().currentTokens().then((tokens) => readWallet(tokens?.accessToken ?? null));
  useEffect(() => pollWallet(identity, read, setWallet), [identity, chrome]);
  // A cloud request may have charged the wallet: read it again at once, keeping the old figure meanwhile.
  useEffect(() => {
    if (walletRevision === 0 || identity?.loggedIn !== true) return;
    let stopped = false;
    read()
      .then((fresh) => {
        if (!stopped && fresh !== null) setWallet(fresh);
      })
      .catch((reason: unknown) => console.warn('[wallet] read failed:', reason));
    return () => {
      stopped = true;
    };
    // Only a new charge asks again; the poll above follows the identity.
  }, [walletRevision]);

  const view = identityAreaView({ hydrated, identity, buildInfo, wallet, creditsPage: creditsPage() });
  const fail = (what: string) => (reason: unknown) => console.error(`[identity] ${what} failed:`, reason);
  const onAccount = () => {
    if (view.button.action === 'sign-out') chrome.getState().logout().catch(fail('Sign out'));
    else if (view.button.action === 'sign-in') panels.getState().setLoginOpen(true);
  };

  return (
    <div class="identity-area">
      {view.walletChip !== null && (
        <button
          type="button"
          class="identity-area__wallet"
          title={view.walletChip.title}
          onClick={() => chrome.getState().openTamberlyx('tamberlyx://pay').catch(fail('Wallet'))}
        >
          <span class="identity-area__wallet-unit">QK</span> {view.walletChip.text}
        </button>
      )}
      <span class="identity-area__badge identity-area__wide" title="Orlaya Browser">
        Orlaya
      </span>
      <span class="identity-area__channel identity-area__wide">{view.channelVersion}</span>
      <span class="identity-area__account identity-area__wide" title={view.accountTitle}>
        {view.accountLabel}
      </span>
      <button type="button" class="nav-button identity-area__button" disabled={view.button.disabled} onClick={onAccount}>
        {view.button.label}
      </button>
    </div>
  );
}
