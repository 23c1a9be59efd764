// Where the console's buttons lead, and which platform a social tab's host belongs to.

declare const __ORLAYA_DEPLOYMENT__: { planningServiceUrl?: string };

export type Platform = 'instagram' | 'facebook' | 'twitter' | 'youtube' | 'tiktok';

/** The planning-service origin this build was made for. */
export const BASE: string = new URL(__ORLAYA_DEPLOYMENT__.planningServiceUrl ?? 'http://127.0.0.1:4620').origin;

/** The social hosts the native side approves, each with its platform. */
export const HOSTS: Readonly<Record<string, Platform>> = {
  'www.instagram.com': 'instagram',
  'instagram.com': 'instagram',
  'www.facebook.com': 'facebook',
  'facebook.com': 'facebook',
  'web.facebook.com': 'facebook',
  'm.facebook.com': 'facebook',
  'x.com': 'twitter',
  'www.youtube.com': 'youtube',
  'studio.youtube.com': 'youtube',
  'www.tiktok.com': 'tiktok',
  'tiktok.com': 'tiktok',
};

/** What "Open platform" opens for each platform. */
export const HOMES: Readonly<Record<Platform, string>> = {
  instagram: 'https://www.instagram.com/',
  facebook: 'https://www.facebook.com/',
  twitter: 'https://x.com/home',
  youtube: 'https://www.youtube.com/',
  tiktok: 'https://www.tiktok.com/',
};

export const isPlatform = (value: string): value is Platform => Object.prototype.hasOwnProperty.call(HOMES, value);
