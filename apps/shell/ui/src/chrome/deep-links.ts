import type { OidcCallback } from '../auth/auth-session';
import { listen } from '../shell/bridge';
import { deepLinkCurrent } from '../shell/commands';

export interface DeepLinkTargets {
  openTamberlyx(address: string): Promise<void>;
  handleOidcCallback(callback: OidcCallback): Promise<void>;
}

/** Opens each address at most once per page lifetime; sign-in callbacks go to the sign-in flow. */
export function createDeepLinkHandler(targets: DeepLinkTargets) {
  const seen = new Set<string>();
  return async (address: string): Promise<void> => {
    if (seen.has(address)) return;
    seen.add(address);
    let url: URL | null = null;
    try {
      url = new URL(address);
    } catch {
      url = null;
    }
    if (url !== null && url.protocol === 'tamberlyx:' && url.host === 'auth' && url.pathname === '/callback') {
      const q = url.searchParams;
      await targets.handleOidcCallback({ code: q.get('code'), error: q.get('error'), errorDescription: q.get('error_description'), state: q.get('state') });
      return;
    }
    await targets.openTamberlyx(address);
  };
}

/** The launch address first, then later ones; of a later batch only the first is used. */
export function startDeepLinks(targets: DeepLinkTargets): () => void {
  const handle = createDeepLinkHandler(targets);
  const fail = (reason: unknown) => console.error('[deep-link] failed:', reason);
  deepLinkCurrent()
    .then(async (addresses) => {
      if (addresses[0] !== undefined) await handle(addresses[0]);
    })
    .catch(fail);
  return listen('deep-link://new-url', (payload) => {
    const first = Array.isArray(payload) ? payload[0] : undefined;
    if (typeof first === 'string') handle(first).catch(fail);
  });
}
