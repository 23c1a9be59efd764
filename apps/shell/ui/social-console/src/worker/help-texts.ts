import type { Platform } from './platforms';

export const LOGIN_SCREEN_CODE = 'LOGIN_OR_VERIFICATION_SCREEN';

export const LOGIN_SCREEN_TEXT =
  'The platform is still showing a login or verification screen. Finish it in the website, then connect. [LOGIN_OR_VERIFICATION_SCREEN]';

/** What the user can do when a platform's account could not be read. */
export const HELP_TEXTS: Readonly<Record<Platform, string>> = {
  youtube:
    'YouTube’s active channel menu could not be read. Open the top-right channel avatar, keep its menu visible and connect again.',
  instagram:
    'Your Instagram account was not identified. Keep your current login. Open Instagram Home with its side menu, or your own Edit profile page, then connect again.',
  tiktok: 'TikTok’s active account menu could not be read. Open the top-right avatar in TikTok Studio and connect again.',
  facebook:
    'Your active Facebook identity could not be verified. Refresh Facebook after switching profiles, then connect again. Your saved accounts are unchanged.',
  twitter: 'Open the account navigation, then connect again.',
};

/** The failure text of a connection that found no account, ending in its code. */
export function notIdentifiedText(platform: Platform, code: string): string {
  return code === LOGIN_SCREEN_CODE ? LOGIN_SCREEN_TEXT : `${HELP_TEXTS[platform]} [${code}]`;
}
