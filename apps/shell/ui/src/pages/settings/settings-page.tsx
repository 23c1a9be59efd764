import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { hasCapability } from '../../auth/identity';
import { configValue } from '../../config/deployment';
import { SEARCH_ENGINES } from '../../omnibox/destination';
import { type WalletSummary, readWallet } from '../../services/wallet';
import { isShell } from '../../shell/bridge';
import { updateCheck, updateDownloadInstall } from '../../shell/commands';
import { type UpdateProgress, listen } from '../../shell/events';
import type { BrowserSettings } from '../../state/slices/settings';
import { useSelect, useStores } from '../../state/stores-context';
import { START_TIPS_EVENT } from '../../tips/guided-tips';
import { handbookLinks } from '../help-center/help-content';
import { useOpenAddress } from '../open-action';
import { STATUS_LABELS, integrationSummary, integrations } from './integrations';
import { SHORTCUT_LINES, accountText, ecosystemNote, versionText, walletText } from './settings-texts';
import { type UpdateOperations, checkForUpdates, installUpdate } from './updates';

const HOMEPAGES: ReadonlyArray<{ value: BrowserSettings['homepage']; label: string }> = [
  { value: 'ai-search', label: 'AI Search' },
  { value: 'classic', label: 'Classic pillars' },
  { value: 'blank', label: 'Blank' },
];

const SHELL_UPDATES: Omit<UpdateOperations, 'inShell'> = { check: updateCheck, install: updateDownloadInstall };

function Section({ title, children }: { title: string; children: ComponentChildren }) {
  return (
    <section class="settings__section" aria-label={title}>
      <h2>{title}</h2>
      {children}
    </section>
  );
}

function Toggle({ label, checked, onChange }: { label: string; checked: boolean; onChange: (checked: boolean) => void }) {
  return (
    <label class="settings__toggle">
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.currentTarget.checked)} />
      {label}
    </label>
  );
}

/** The wallet, read once when the page opens for a reader allowed to see it. */
function useWalletOnce(): WalletSummary | null {
  const { chrome } = useStores();
  const identity = useSelect(chrome, (s) => s.identity);
  const [wallet, setWallet] = useState<WalletSummary | null>(null);
  useEffect(() => {
    setWallet(null);
    if (identity?.loggedIn !== true || !hasCapability(identity, 'wallet:read')) return;
    let stopped = false;
    chrome
      .getState()
      .currentTokens()
      .then((tokens) => readWallet(tokens?.accessToken ?? null))
      .then((found) => {
        if (!stopped) setWallet(found);
      })
      .catch((reason: unknown) => console.warn('[settings] wallet read failed:', reason));
    return () => {
      stopped = true;
    };
  }, [identity, chrome]);
  return wallet;
}

function UpdatesSection({ updates }: { updates: UpdateOperations }) {
  const { chrome } = useStores();
  const buildInfo = useSelect(chrome, (s) => s.buildInfo);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState('');
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  useEffect(() => (busy ? listen('update://progress', setProgress) : undefined), [busy]);
  const run = (operation: (ops: UpdateOperations) => Promise<string>) => {
    setBusy(true);
    setProgress(null);
    operation(updates)
      .then(setResult)
      .finally(() => setBusy(false));
  };
  return (
    <Section title="Updates">
      <p>{versionText(buildInfo)}</p>
      {updates.inShell ? (
        <div class="settings__buttons">
          <button type="button" class="nav-button" disabled={busy} onClick={() => run(checkForUpdates)}>
            Check for updates
          </button>
          <button type="button" class="nav-button" disabled={busy} onClick={() => run(installUpdate)}>
            Download &amp; install
          </button>
        </div>
      ) : (
        <p class="settings__note">Auto-update is available in the installed desktop app.</p>
      )}
      {busy && progress !== null && (
        <progress class="settings__progress" aria-label="Update download" {...(progress.total === null ? {} : { value: progress.downloaded, max: progress.total })} />
      )}
      {result !== '' && (
        <p class="settings__result" role="status">
          {result}
        </p>
      )}
    </Section>
  );
}

export function SettingsPage({ updates }: { updates?: UpdateOperations }) {
  const { chrome, panels } = useStores();
  const identity = useSelect(chrome, (s) => s.identity);
  const settings = useSelect(chrome, (s) => s.settings);
  const wallet = useWalletOnce();
  const open = useOpenAddress('settings');
  const entries = integrations();
  const signedIn = identity?.loggedIn === true;
  const fail = (what: string) => (reason: unknown) => console.error(`[settings] ${what} failed:`, reason);
  const update = (partial: Partial<BrowserSettings>) => chrome.getState().updateSettings(partial).catch(fail('Saving settings'));
  const walletLine = signedIn ? walletText(wallet) : null;

  return (
    <div class="settings">
      <h1>Settings</h1>

      <Section title="Account">
        <p>{accountText(identity)}</p>
        {walletLine !== null && <p class="settings__wallet">{walletLine}</p>}
        <div class="settings__buttons">
          {signedIn ? (
            <>
              <button type="button" class="nav-button" onClick={() => open('tamberlyx://pay')}>
                Top up QK credits
              </button>
              <button type="button" class="nav-button" onClick={() => chrome.getState().logout().catch(fail('Sign out'))}>
                Sign out
              </button>
            </>
          ) : (
            <>
              <button type="button" class="nav-button" onClick={() => panels.getState().setLoginOpen(true)}>
                Sign in with Tamberlyx SSO
              </button>
              <button type="button" class="nav-button" onClick={() => open(configValue('USER_KESTRUM_REGISTER_URL'))}>
                Create free User Kestrum account
              </button>
            </>
          )}
        </div>
      </Section>

      <UpdatesSection updates={updates ?? { inShell: isShell(), ...SHELL_UPDATES }} />

      <Section title="Ecosystem integrations">
        <p>{integrationSummary(entries)}</p>
        <ul class="settings__integrations">
          {entries.map((entry) => (
            <li key={entry.id} class="settings__integration" data-status={entry.status}>
              <span class="settings__badge">{STATUS_LABELS[entry.status]}</span>
              <strong>{entry.name}</strong>
              <span class="settings__note">{entry.description}</span>
            </li>
          ))}
        </ul>
      </Section>

      <Section title="Search">
        <label class="settings__field">
          Default search engine
          <select value={settings.searchEngine} onChange={(event) => update({ searchEngine: event.currentTarget.value })}>
            {SEARCH_ENGINES.map((engine) => (
              <option key={engine.id} value={engine.id}>
                {engine.name}
              </option>
            ))}
          </select>
        </label>
        <label class="settings__field">
          Homepage
          <select value={settings.homepage} onChange={(event) => update({ homepage: event.currentTarget.value as BrowserSettings['homepage'] })}>
            {HOMEPAGES.map((choice) => (
              <option key={choice.value} value={choice.value}>
                {choice.label}
              </option>
            ))}
          </select>
        </label>
      </Section>

      <Section title="Privacy">
        <Toggle label="Block trackers (known ad/analytics domains)" checked={settings.blockTrackers} onChange={(blockTrackers) => update({ blockTrackers })} />
        <div class="settings__buttons">
          <button type="button" class="nav-button" onClick={() => chrome.getState().clearBrowsingData().catch(fail('Clearing browsing data'))}>
            Clear browsing data
          </button>
        </div>
      </Section>

      <Section title="Ecosystem connection">
        <Toggle label="Connect live ecosystem (Maestrel, Kestrum, Lorvik, Tallo, …)" checked={settings.ecosystemLive} onChange={(ecosystemLive) => update({ ecosystemLive })} />
        <p class="settings__note">{ecosystemNote()}</p>
      </Section>

      <Section title="Local AI">
        <Toggle label="Lite mode (offline summary when tbx-ai endpoint unavailable)" checked={settings.aiLiteMode} onChange={(aiLiteMode) => update({ aiLiteMode })} />
      </Section>

      <Section title="Social Bridge">
        <Toggle label="Enable Social Session Bridge (queues via Maestrel when signed in)" checked={settings.socialBridgeEnabled} onChange={(socialBridgeEnabled) => update({ socialBridgeEnabled })} />
      </Section>

      <Section title="Help and learning">
        <p>Open the capability guide, restart the small contextual tips, or read the complete handbook.</p>
        <div class="settings__buttons">
          <button type="button" class="nav-button" onClick={() => open('tamberlyx://help')}>
            Open Orlaya Help Center
          </button>
          <button type="button" class="nav-button" onClick={() => window.dispatchEvent(new Event(START_TIPS_EVENT))}>
            Show quick guide again
          </button>
          {handbookLinks().map((link) => (
            <button key={link.label} type="button" class="nav-button" onClick={() => open(link.address)}>
              {link.label}
            </button>
          ))}
        </div>
      </Section>

      <Section title="Keyboard shortcuts">
        <ul class="settings__shortcuts">
          {SHORTCUT_LINES.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
        <div class="settings__buttons">
          <button type="button" class="nav-button" onClick={() => open('tamberlyx://settings')}>
            Open settings tab
          </button>
        </div>
      </Section>
    </div>
  );
}
