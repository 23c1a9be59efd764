import { createStore } from 'zustand/vanilla';
import { type DeploymentConfig, deployment } from '../config/deployment';
import type { Pause } from '../assistant/local-fallback';
import type { SearchFlowDeps } from '../assistant/search-flow';
import { type AuthSession, createAuthSession } from '../auth/auth-session';
import { guestIdentity } from '../auth/identity';
import { signInConfig } from '../auth/pkce';
import { createSignInActions } from '../auth/sign-in-actions';
import { hasStoredToken } from '../auth/token-storage';
import type { ChromeBoot } from '../shell/boot';
import { type BuildInfo, FALLBACK_BUILD_INFO, type IdentityStub, getBuildInfo, loadStore, loadTabs, saveStore, setBlockTrackers } from '../shell/commands';
import { listOf, objectOrNull } from './named-stores';
import type { PanelStore } from './panel-store';
import { type AssistantSlice, createAssistantSlice } from './slices/assistant';
import { type Bookmark, type BookmarksHistorySlice, type HistoryEntry, createBookmarksHistorySlice } from './slices/bookmarks-history';
import { type IdentitySlice, createIdentitySlice } from './slices/identity';
import { type NavigationSlice, createNavigationSlice } from './slices/navigation';
import { type PageReportsSlice, createPageReportsSlice } from './slices/page-reports';
import { DEFAULT_SETTINGS, type SettingsSlice, createSettingsSlice, settingsFromStored } from './slices/settings';
import type { SliceContext } from './slices/slice-context';
import { type StatusSlice, createStatusSlice } from './slices/status';
import { type TabsSlice, createTabsSlice, tabsFromStored } from './slices/tabs';
import { type TerminalSlice, createTerminalSlice } from './slices/terminal';
import { freshAssistantTab } from './tab';

export interface ChromeState
  extends TabsSlice,
    NavigationSlice,
    PageReportsSlice,
    BookmarksHistorySlice,
    SettingsSlice,
    StatusSlice,
    AssistantSlice,
    IdentitySlice,
    TerminalSlice {
  buildInfo: BuildInfo | null;
  hydrated: boolean;
  init(): Promise<void>;
}

export interface ChromeDependencies {
  panels?: PanelStore;
  config?: DeploymentConfig;
  clipboard?: { writeText(text: string): Promise<void> };
  /** The current access token once signed in; by default the sign-in session's. */
  accessToken?: () => Promise<string | null>;
  auth?: AuthSession;
  /** Replacements for parts of the search flow (the stream request, query ids, native events). */
  searchFlow?: Partial<Pick<SearchFlowDeps, 'stream' | 'newQueryId' | 'subscribe'>>;
  /** The pause between replayed characters. */
  pause?: Pause;
  /** The saved tabs handed over before the first paint; without it they are loaded by `init`. */
  boot?: ChromeBoot | null;
}

function warnFallback(label: string, reason: unknown): void {
  console.warn(`Orlaya Browser startup fallback: ${label}`, reason);
}

async function withFallback<T>(label: string, load: () => Promise<T>, fallback: T): Promise<T> {
  try {
    return await load();
  } catch (reason) {
    warnFallback(label, reason);
    return fallback;
  }
}

export function createChromeStore(deps: ChromeDependencies = {}) {
  const config = deps.config ?? deployment;
  const auth = deps.auth ?? createAuthSession({ config: signInConfig(config) });
  const accessToken = deps.accessToken ?? (async () => (await auth.currentTokens())?.accessToken ?? null);
  const boot = deps.boot ?? null;
  // With the saved tabs at hand the very first render shows them, not a placeholder tab.
  const initialTabs = boot === null ? [freshAssistantTab()] : tabsFromStored(boot.tabs, config);
  const first = initialTabs[initialTabs.length - 1]!;

  const store = createStore<ChromeState>()((set, get) => {
    const ctx: SliceContext = { set, get, config, deps, auth, accessToken };
    const signIn = createSignInActions(auth, {
      setIdentity: (identity) => set({ identity }),
      showStatus: (message, durationMs) => get().showStatus(message, durationMs),
      closeDialog: () => deps.panels?.getState().setLoginOpen(false),
    });

    return {
      ...createTabsSlice(ctx, initialTabs),
      ...createNavigationSlice(ctx, first),
      ...createPageReportsSlice(ctx),
      ...createBookmarksHistorySlice(ctx),
      ...createSettingsSlice(ctx),
      ...createStatusSlice(ctx),
      ...createAssistantSlice(ctx),
      ...createIdentitySlice(ctx, signIn),
      ...createTerminalSlice(ctx),
      buildInfo: null,
      hydrated: false,

      async init() {
        const [buildInfo, settings, bookmarks, session, storedTabs, hasToken, history] = await Promise.all([
          withFallback('build info', getBuildInfo, FALLBACK_BUILD_INFO),
          withFallback('settings', async () => settingsFromStored(await loadStore('settings')), { ...DEFAULT_SETTINGS }),
          withFallback('bookmarks', async () => listOf<Bookmark>(await loadStore('bookmarks')), []),
          withFallback('session', () => loadStore('session'), null),
          boot === null ? withFallback('tabs', loadTabs, []) : Promise.resolve(null),
          withFallback('auth token state', hasStoredToken, false),
          withFallback('browsing history', async () => listOf<HistoryEntry>(await loadStore('browsing-history')), []),
        ]);
        const identity: IdentityStub = hasToken ? await signIn.restoreIdentity() : guestIdentity();
        if (!hasToken && objectOrNull(session)?.['loggedIn'] === true) {
          await saveStore('session', null).catch((reason: unknown) => warnFallback('session', reason));
        }
        if (boot !== null && boot.tabs === null) warnFallback('tabs', 'the saved tabs could not be read');
        // Tabs from the boot object are in the store already, with whatever was done to them since.
        const tabs = boot === null ? tabsFromStored(storedTabs, config) : get().tabs;
        const active = boot === null ? tabs[tabs.length - 1]! : (tabs.find((t) => t.id === get().activeTabId) ?? tabs[tabs.length - 1]!);
        set({
          tabs,
          activeTabId: active.id,
          addressInput: boot === null ? active.address : get().addressInput,
          buildInfo,
          settings,
          bookmarks,
          browsingHistory: history,
          identity,
          hydrated: true,
        });
        await setBlockTrackers(settings.blockTrackers).catch((reason: unknown) => console.warn('[settings] set_block_trackers failed:', reason));
      },
    };
  });
  return store;
}

export type ChromeStore = ReturnType<typeof createChromeStore>;
