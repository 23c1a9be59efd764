// Where the console's buttons lead, and which platform a social tab's host belongs to.

import type { Platform } from '../worker/platforms';

export { SOCIAL_HOSTS as HOSTS, isPlatform, type Platform } from '../worker/platforms';

declare const __ORLAYA_DEPLOYMENT__: { planningServiceUrl?: string };

/** The planning-service origin this build was made for. */
export const BASE: string = new URL(__ORLAYA_DEPLOYMENT__.planningServiceUrl ?? 'http://127.0.0.1:4620').origin;

/** What "Open platform" opens for each platform. */
export const HOMES: Readonly<Record<Platform, string>> = {
  instagram: 'https://www.instagram.com/',
  facebook: 'https://www.facebook.com/',
  twitter: 'https://x.com/home',
  youtube: 'https://www.youtube.com/',
  tiktok: 'https://www.tiktok.com/',
};

