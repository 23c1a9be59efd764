import type { ExtensionApi } from '../extension/api';

// Which account a social tab's platform page is signed in as, read from the page itself, and the
// account menu that some platforms show the account in. `inspectAccount` and
// `accountMenuControl` are sent into the page as source text: each keeps everything it needs
// inside its own body.

export type DetectionCode =
  | 'ACCOUNT_DETECTED'
  | 'WRONG_SITE'
  | 'LOGIN_OR_VERIFICATION_SCREEN'
  | 'AMBIGUOUS_ACCOUNT_CONTROL'
  | 'INSTAGRAM_NAVIGATION_NOT_FOUND'
  | 'FACEBOOK_SWITCH_UNVERIFIED'
  | 'FACEBOOK_VIEWER_UNVERIFIED'
  | 'FACEBOOK_ACCOUNT_MENU_NOT_FOUND'
  | 'ACCOUNT_CONTROL_NOT_FOUND';

export interface NavigationLayout {
  homeLinks: number;
  secondaryLinks: number;
  profileLabels: number;
  avatarLinks: number;
  boxedLinks: number;
}

export interface DetectionDiagnostic {
  host: string;
  language: string;
  code: DetectionCode;
  navigation_candidates: number;
  viewer_record: boolean;
  navigation_layout?: NavigationLayout;
}

export interface AccountInspection {
  platform: string;
  identity: string | null;
  source: string | null;
  display_name?: string;
  identity_kind?: 'profile' | 'switched_profile';
  diagnostic?: DetectionDiagnostic;
}

export type MenuAction = 'open' | 'close' | 'diagnostics';

export interface MenuAnswer {
  opened?: boolean;
  visible?: boolean;
  closed?: boolean;
  menu_visible?: boolean;
  avatar_controls?: number;
}

/** Runs in the page: the signed-in identity of the platform page, with how it was found. */
export function inspectAccount(platform: string, withDiagnostics: boolean): AccountInspection {
  const platformHosts: Record<string, string[]> = {
    tiktok: ['www.tiktok.com', 'tiktok.com'],
    instagram: ['www.instagram.com', 'instagram.com'],
    facebook: ['www.facebook.com', 'facebook.com', 'web.facebook.com', 'm.facebook.com'],
    twitter: ['x.com'],
    youtube: ['www.youtube.com', 'studio.youtube.com'],
  };
  const reserved = new Set([
    'accounts', 'explore', 'reels', 'reel', 'home', 'login', 'direct', 'stories', 'notifications',
    'settings', 'privacy', 'help', 'about', 'legal', 'p', 'tv', 'search', 'create', 'friends', 'groups',
    'watch', 'marketplace', 'gaming', 'events', 'pages', 'me', 'profile.php', 'photo.php',
  ]);
  const hosts = Object.hasOwn(platformHosts, platform) ? platformHosts[platform]! : [];
  const result: AccountInspection = { platform, identity: null, source: null };
  const diagnostic: DetectionDiagnostic = {
    host: location.hostname,
    language: (document.documentElement.getAttribute('lang') ?? '').slice(0, 20),
    code: 'ACCOUNT_CONTROL_NOT_FOUND',
    navigation_candidates: 0,
    viewer_record: false,
  };
  const finish = (): AccountInspection => (withDiagnostics ? { ...result, diagnostic } : result);

  const visible = (element: Element): boolean => {
    if (element.getClientRects().length === 0) return false;
    const style = getComputedStyle(element);
    if (style.visibility === 'hidden' || style.display === 'none' || style.opacity === '0') return false;
    const box = element.getBoundingClientRect();
    return box.width > 0 && box.height > 0;
  };
  const all = (selector: string, root: ParentNode = document): Element[] => Array.from(root.querySelectorAll(selector));
  const shown = (selector: string, root: ParentNode = document): Element[] => all(selector, root).filter(visible);
  const address = (link: Element): URL | null => {
    try {
      return new URL(link.getAttribute('href') ?? '', location.href);
    } catch {
      return null;
    }
  };
  const profilePath = (link: Element): string | null => {
    const url = address(link);
    if (url === null || url.protocol !== 'https:' || !hosts.includes(url.hostname)) return null;
    if (platform === 'facebook' && url.pathname === '/profile.php') {
      const id = url.searchParams.get('id') ?? '';
      if (/^[0-9]+$/.test(id)) return `profile:${id}`;
    }
    if (!/^\/@?[a-zA-Z0-9._-]+\/?$/.test(url.pathname)) return null;
    const value = url.pathname.replace(/^\//, '').replace(/\/$/, '');
    return reserved.has(value.toLowerCase()) ? null : value;
  };
  const accept = (identity: string, source: string): boolean => {
    if (identity === '' || Array.from(identity).length > 150) return false;
    result.identity = identity;
    result.source = source;
    diagnostic.code = 'ACCOUNT_DETECTED';
    return true;
  };
  // One candidate is the account; several mean the page shows more than one and none is trusted.
  const decide = (candidates: Set<string>, source: string): boolean => {
    diagnostic.navigation_candidates = candidates.size;
    if (candidates.size === 1) return accept(Array.from(candidates)[0]!, source);
    if (candidates.size > 1) {
      diagnostic.code = 'AMBIGUOUS_ACCOUNT_CONTROL';
      return true;
    }
    return false;
  };

  const instagram = (): void => {
    const layout: NavigationLayout = { homeLinks: 0, secondaryLinks: 0, profileLabels: 0, avatarLinks: 0, boxedLinks: 0 };
    diagnostic.navigation_layout = layout;
    const explicitLabel = /^(Profile|Profil|Perfil|Profilo|Profiel)$/i;
    interface Boxed {
      link: Element;
      box: DOMRect;
    }
    interface ProfileLink extends Boxed {
      path: string;
      explicit: boolean;
    }
    const homes: Boxed[] = [];
    const secondaries: Boxed[] = [];
    const profiles: ProfileLink[] = [];
    for (const link of all('a[href]')) {
      let box: DOMRect | null = null;
      if (visible(link)) box = link.getBoundingClientRect();
      else if (getComputedStyle(link).display === 'contents') {
        const inner = all('img,svg,span', link).find(visible);
        if (inner !== undefined) box = inner.getBoundingClientRect();
      }
      if (box === null) continue;
      const url = address(link);
      const onInstagram = url !== null && hosts.includes(url.hostname);
      if (onInstagram && url.pathname === '/') {
        layout.homeLinks += 1;
        homes.push({ link, box });
      }
      if (onInstagram && /^\/(direct\/|explore|reels\/)/.test(url.pathname)) {
        layout.secondaryLinks += 1;
        secondaries.push({ link, box });
      }
      const path = profilePath(link);
      if (path === null) continue;
      layout.boxedLinks += 1;
      const image = link.querySelector('img,svg');
      const ownLabel = link.getAttribute('aria-label');
      if (image === null && ownLabel === null) continue;
      const label = ownLabel ?? image?.getAttribute('aria-label') ?? (link.textContent ?? '').trim();
      const explicit = explicitLabel.test(label.trim());
      if (explicit) layout.profileLabels += 1;
      if (image !== null) layout.avatarLinks += 1;
      profiles.push({ link, box, path, explicit });
    }
    const aligned = (a: DOMRect, b: DOMRect): boolean =>
      Math.abs(a.left - b.left) <= 24 || Math.abs(a.top + a.height / 2 - (b.top + b.height / 2)) <= 16;
    const inNavigation = (entry: ProfileLink): boolean => {
      const outsideMain = entry.link.closest('main,article,[role="main"]') === null;
      for (let ancestor = entry.link.parentElement; ancestor !== null && ancestor !== document.body; ancestor = ancestor.parentElement) {
        const held = (links: Boxed[]): Boxed[] => links.filter((other) => ancestor!.contains(other.link));
        const home = held(homes);
        const secondary = held(secondaries);
        if (home.length === 0 || secondary.length === 0) continue;
        const box = ancestor.getBoundingClientRect();
        if (ancestor.matches('nav,[role="navigation"]') || box.width < 450 || box.height < 180) return true;
        if (
          (entry.explicit || outsideMain) &&
          home.some((other) => aligned(entry.box, other.box)) &&
          secondary.some((other) => aligned(entry.box, other.box))
        ) {
          return true;
        }
      }
      return entry.explicit && entry.link.closest('nav,[role="navigation"]') !== null;
    };
    const candidates = new Set(profiles.filter(inNavigation).map((entry) => entry.path));
    if (decide(candidates, 'account_navigation')) return;
    if (/^\/accounts\/edit\/?$/.test(location.pathname)) {
      const field = shown('input[name="username"],input#pepUsername')[0] as HTMLInputElement | undefined;
      if (field !== undefined && /^[a-zA-Z0-9._]{1,30}$/.test(field.value) && accept(field.value, 'own_account_settings')) return;
    }
    diagnostic.code = 'INSTAGRAM_NAVIGATION_NOT_FOUND';
  };

  const facebook = (): void => {
    const digits = /^[1-9][0-9]{4,30}$/;
    const viewers = new Map<string, { name: string; kind: 'profile' | 'switched_profile' }>();
    let switchUnverified = false;
    // The object that starts at `start`, cut out by its braces with strings and escapes skipped.
    const objectAt = (text: string, start: number): string | null => {
      let depth = 0;
      let inString = false;
      let escaped = false;
      const end = Math.min(text.length, start + 16000);
      for (let index = start; index < end; index += 1) {
        const char = text[index];
        if (inString) {
          if (escaped) escaped = false;
          else if (char === '\\') escaped = true;
          else if (char === '"') inString = false;
        } else if (char === '"') inString = true;
        else if (char === '{') depth += 1;
        else if (char === '}') {
          depth -= 1;
          if (depth === 0) return text.slice(start, index + 1);
        }
      }
      return null;
    };
    const record = (text: string): void => {
      let data: unknown;
      try {
        data = JSON.parse(text);
      } catch {
        return;
      }
      if (typeof data !== 'object' || data === null) return;
      const fields = data as Record<string, unknown>;
      const userId = fields['USER_ID'];
      if (typeof userId !== 'string' || !digits.test(userId) || fields['IS_MESSENGER_CALL_GUEST_USER'] === true) return;
      const accountId = fields['ACCOUNT_ID'] ?? userId;
      if (typeof accountId !== 'string' || !digits.test(accountId)) return;
      const name = typeof fields['NAME'] === 'string' ? fields['NAME'].trim() : '';
      if (Array.from(name).length > 150 || /\p{Cc}/u.test(name)) return;
      if (accountId !== userId && name === '') {
        switchUnverified = true;
        diagnostic.code = 'FACEBOOK_SWITCH_UNVERIFIED';
        return;
      }
      viewers.set(userId, { name, kind: accountId === userId ? 'profile' : 'switched_profile' });
    };
    let scanned = 0;
    for (const script of all('script[type="application/json"][data-sjs]')) {
      const text = script.textContent ?? '';
      for (const match of text.matchAll(/"CurrentUserInitialData"\s*,\s*\[\s*\]\s*,\s*(\{)/g)) {
        diagnostic.viewer_record = true;
        const object = objectAt(text, match.index + match[0].length - 1);
        if (object !== null) record(object);
      }
      scanned += text.length;
      if (scanned > 8_000_000) break;
    }
    if (diagnostic.viewer_record) {
      diagnostic.navigation_candidates = viewers.size;
      if (viewers.size === 1 && !switchUnverified) {
        const [userId, viewer] = Array.from(viewers)[0]!;
        if (accept(`profile:${userId}`, 'current_viewer_record')) {
          result.display_name = viewer.name;
          result.identity_kind = viewer.kind;
        }
      } else if (viewers.size > 1) diagnostic.code = 'AMBIGUOUS_ACCOUNT_CONTROL';
      else if (!switchUnverified) diagnostic.code = 'FACEBOOK_VIEWER_UNVERIFIED';
      return;
    }
    const profileLabel =
      /^(Your profile|See your profile|Dein Profil|Dein Profil ansehen|Dein Profil anzeigen|Voir votre profil|Votre profil|Tu perfil|Ver tu perfil|Il tuo profilo|Je profiel)$/i;
    const labelled = shown('a[aria-label],a[title]').filter((link) =>
      [link.getAttribute('aria-label'), link.getAttribute('title')].some((label) => label !== null && profileLabel.test(label.trim())),
    );
    const paths = (links: Element[]): Set<string> =>
      new Set(links.map(profilePath).filter((path): path is string => path !== null));
    if (decide(paths(labelled), 'account_navigation')) return;
    const menuButton = /^(Your profile|Account|Dein Profil|Konto|Votre profil|Compte|Tu perfil|Cuenta|Il tuo profilo|Je profiel)$/i;
    const expanded = shown('button[aria-expanded="true"],[role="button"][aria-expanded="true"]').some((button) =>
      menuButton.test((button.getAttribute('aria-label') ?? button.textContent ?? '').trim()),
    );
    if (expanded) {
      const links = shown('[role="menu"],[role="dialog"]').flatMap((menu) => shown('a[href]', menu));
      if (decide(paths(links), 'own_account_menu')) return;
    }
    diagnostic.code = 'FACEBOOK_ACCOUNT_MENU_NOT_FOUND';
  };

  const youtube = (): void => {
    const roots = shown('ytd-active-account-header-renderer,ytcp-account-menu,ytcp-account-info,ytd-multi-page-menu-renderer #header');
    if (location.hostname === 'studio.youtube.com') {
      const signOut = /^(Sign out|Abmelden|Se déconnecter)$/i;
      const switcher = /^(Switch account|Konto wechseln|Your channel|Mein Kanal|Dein Kanal)$/i;
      for (const menu of shown('ytcp-text-menu,[role="menu"],tp-yt-iron-dropdown')) {
        const entries = shown('*', menu).map((entry) => (entry.textContent ?? '').trim());
        if (entries.some((text) => signOut.test(text)) && entries.some((text) => switcher.test(text))) roots.push(menu);
      }
    }
    const handle = /^@[^\s/@?#]{1,100}$/u;
    const handles = new Set<string>();
    for (const root of roots) {
      const lines = ((root as HTMLElement).innerText ?? root.textContent ?? '').split(/\r?\n/);
      for (const element of shown('#channel-handle,#account-handle,a[href],span,yt-formatted-string', root)) {
        lines.push(element.matches('a[href]') ? (profilePath(element) ?? '') : (element.textContent ?? ''));
      }
      for (const line of lines) if (handle.test(line.trim())) handles.add(line.trim());
    }
    decide(handles, 'active_account_menu');
  };

  const tiktok = (): void => {
    if (/^\/tiktokstudio(\/|$)/.test(location.pathname)) {
      const links = shown('a[data-tt="Header_NewHeader_TUXMenuItem"][href], [data-tt="Header_NewHeader_TUXMenu"] a[href]');
      const handles = new Set(
        links.map(profilePath).filter((path): path is string => path !== null && /^@[a-zA-Z0-9._]{1,30}$/.test(path)),
      );
      if (decide(handles, 'studio_account_menu')) return;
    }
    for (const element of shown('a[data-e2e="nav-profile"], [data-e2e="nav-profile"] a')) {
      const link = element.closest('a');
      const path = link === null ? null : profilePath(link);
      if (path !== null) {
        diagnostic.navigation_candidates = 1;
        accept(path, 'account_navigation');
        return;
      }
    }
  };

  const twitter = (): void => {
    const candidates = new Set<string>();
    for (const link of shown('a[data-testid="AppTabBar_Profile_Link"]')) {
      const path = profilePath(link);
      if (path !== null) candidates.add(path);
    }
    // The composer's own avatar names the account that would post, when it is unambiguous.
    for (const composer of shown('[data-testid="tweetTextarea_0"][contenteditable="true"]')) {
      if (composer.closest('article') !== null) continue;
      let ancestor = composer.parentElement;
      for (let step = 0; step < 9 && ancestor !== null; step += 1, ancestor = ancestor.parentElement) {
        if (ancestor.matches('article') || ancestor.querySelector('article') !== null) break;
        const avatars = shown('[data-testid^="UserAvatar-Container-"]', ancestor);
        if (avatars.length === 0) continue;
        const suffix = (avatars[0]!.getAttribute('data-testid') ?? '').slice('UserAvatar-Container-'.length);
        if (avatars.length === 1 && /^[A-Za-z0-9_]{1,15}$/.test(suffix)) {
          const paths = new Set(shown('a[href]', avatars[0]!).map(profilePath).filter((path): path is string => path !== null));
          const [path] = Array.from(paths);
          if (paths.size === 1 && path!.toLowerCase() === suffix.toLowerCase()) candidates.add(path!);
        }
        break;
      }
    }
    decide(candidates, 'account_navigation_or_composer');
  };

  if (!hosts.includes(location.hostname)) {
    diagnostic.code = 'WRONG_SITE';
    return finish();
  }
  const strict = platform === 'instagram' || platform === 'facebook';
  const loginPath =
    /\/(?:login(?:\.php)?|signin|challenge|checkpoint|two_factor|two_step_verification|recover)(?:\/|$)|\/accounts\/password(?:\/|$)/i;
  const passwords = all('input[type="password"]');
  const codes = strict ? shown('[autocomplete="one-time-code"],[name="approvals_code"],[name="security_code"]') : [];
  if (loginPath.test(location.pathname) || (strict ? passwords.some(visible) : passwords.length > 0) || codes.length > 0) {
    diagnostic.code = 'LOGIN_OR_VERIFICATION_SCREEN';
    return finish();
  }
  const steps: Record<string, () => void> = { instagram, facebook, youtube, tiktok, twitter };
  if (Object.hasOwn(steps, platform)) steps[platform]!();
  return finish();
}

/** Runs in the page: opens, closes or describes the account menu (YouTube and TikTok only). */
export function accountMenuControl(platform: string, action: MenuAction | null = 'open'): MenuAnswer {
  if ((platform !== 'youtube' && platform !== 'tiktok') || location.protocol !== 'https:') return { opened: false };
  const visible = (element: Element): boolean => {
    if (element.getClientRects().length === 0) return false;
    const style = getComputedStyle(element);
    return style.visibility !== 'hidden' && style.display !== 'none';
  };
  const avatarSelector =
    platform === 'tiktok'
      ? '[data-tt="Header_NewHeader_Clickable"], [data-e2e="profile-icon"]'
      : 'ytcp-masthead button:has(img), ytcp-masthead #avatar-btn, ytcp-masthead #avatar, ytcp-masthead #account-menu-button, #avatar-btn, button[aria-label="Account menu"], button[aria-label="Kontomenü"]';
  const markerSelector =
    platform === 'tiktok'
      ? 'a[data-tt="Header_NewHeader_TUXMenuItem"][href]'
      : 'ytd-active-account-header-renderer #channel-handle,ytcp-account-menu #channel-handle,ytcp-account-info';
  const found = Array.from(document.querySelectorAll(avatarSelector)).filter(visible);
  const avatars = found.filter((control) => !found.some((other) => other !== control && control.contains(other)));
  const menuVisible = Array.from(document.querySelectorAll(markerSelector)).some(visible);
  const page = window as unknown as { __tamberlyxOpenedAccountMenu?: boolean };
  if (action === 'diagnostics') return { menu_visible: menuVisible, avatar_controls: avatars.length };
  if (action === 'close') {
    // Only a menu this function opened is closed: an Escape could otherwise dismiss the user's own.
    if (page.__tamberlyxOpenedAccountMenu === true) {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }));
    }
    page.__tamberlyxOpenedAccountMenu = false;
    return { closed: true };
  }
  if (action !== null && action !== 'open') return { opened: false };
  if (menuVisible) return { opened: false, visible: true };
  if (avatars.length !== 1) return { opened: false };
  (avatars[0] as HTMLElement).click();
  page.__tamberlyxOpenedAccountMenu = true;
  return { opened: true };
}

// The object the page function answered, or null when the page gave nothing usable.
async function objectFromTab<Args extends unknown[], T extends object>(
  chrome: ExtensionApi,
  tabId: number,
  func: (...args: Args) => T,
  args: Args,
): Promise<T | null> {
  const [injection] = await chrome.scripting.executeScript({ target: { tabId }, func, args, world: 'ISOLATED' });
  const value: unknown = injection?.result;
  return typeof value === 'object' && value !== null ? (value as T) : null;
}

/** The account a social tab is signed in as, with the page's diagnostic; null when the page gave nothing. */
export function inspect(chrome: ExtensionApi, tabId: number, platform: string): Promise<AccountInspection | null> {
  return objectFromTab(chrome, tabId, inspectAccount, [platform, true]);
}

/** Opens, closes or describes the tab's account menu; null when the page gave nothing. */
export function accountMenu(chrome: ExtensionApi, tabId: number, platform: string, action: MenuAction = 'open'): Promise<MenuAnswer | null> {
  return objectFromTab(chrome, tabId, accountMenuControl, [platform, action]);
}
