import type { NextEvidence, PublicationGlobal } from './publication-types';

// Small page functions the runner sends between trusted-input steps. Each is self-contained.

/** The page's viewport, to tell a usable window from a minimised or empty one. */
export function pageViewport(): { width: number; height: number } {
  return { width: innerWidth, height: innerHeight };
}

/** Resolves after two animation frames, or after 150 ms when frames do not come (a hidden tab). */
export function settleFrames(): Promise<true> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(true), 150);
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        clearTimeout(timer);
        resolve(true);
      }),
    );
  });
}

/** What the page saw of the last trusted Next press. */
export function nextEvidence(): NextEvidence | null {
  return (globalThis as unknown as PublicationGlobal).__tamberlyxPublication?.nativeNextEvidence ?? null;
}
