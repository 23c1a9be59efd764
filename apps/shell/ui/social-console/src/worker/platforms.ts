// The five social platforms the console works with, and how a social tab's address names one.

export const PLATFORMS = ['instagram', 'facebook', 'twitter', 'youtube', 'tiktok'] as const;
export type Platform = (typeof PLATFORMS)[number];

export function isPlatform(value: unknown): value is Platform {
  return typeof value === 'string' && (PLATFORMS as readonly string[]).includes(value);
}

/** The social hosts a tab may show, the same eleven the native side approves. */
export const SOCIAL_HOSTS: Readonly<Record<string, Platform>> = {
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

/** The platform a tab's address is on, or null for any other address (or none that parses). */
export function platformOfAddress(address: string): Platform | null {
  let host: string;
  try {
    host = new URL(address).hostname;
  } catch {
    return null;
  }
  return Object.hasOwn(SOCIAL_HOSTS, host) ? SOCIAL_HOSTS[host]! : null;
}
