import type { OidcCallback } from '../auth/auth-session';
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

/** Opens the first of the addresses the application was launched with; later ones arrive as events. */
export async function openLaunchAddress(open: (address: string) => Promise<void>): Promise<void> {
  const addresses = await deepLinkCurrent();
  if (addresses[0] !== undefined) await open(addresses[0]);
}
