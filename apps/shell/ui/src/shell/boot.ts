/** What the shell hands the chrome before any of its scripts run. */
export interface ChromeBoot {
  /** The saved tab list as `load_tabs` answers it; null when it could not be read. */
  tabs: unknown;
}

declare global {
  interface Window {
    __ORLAYA_BOOT__?: unknown;
  }
}

function navigationType(): string | undefined {
  const entries = typeof performance.getEntriesByType === 'function' ? performance.getEntriesByType('navigation') : [];
  return (entries[0] as PerformanceNavigationTiming | undefined)?.type;
}

/**
 * The boot object, or null outside the shell or from an older binary. It is
 * written once when the window opens: a chrome page loaded again later (a
 * reload) would find tabs older than those saved since, so it loads them anew.
 */
export function readBoot(): ChromeBoot | null {
  if (typeof window === 'undefined') return null;
  const boot = window.__ORLAYA_BOOT__;
  if (typeof boot !== 'object' || boot === null || !('tabs' in boot)) return null;
  const type = navigationType();
  if (type === 'reload' || type === 'back_forward') return null;
  return { tabs: (boot as { tabs: unknown }).tabs };
}
