/** Tab titles are cut to this many characters, wherever they come from. */
export const TITLE_LIMIT = 300;

/** Icons arrive as PNG data addresses; anything longer than this is not a small site icon. */
export const ICON_LIMIT = 32 * 1024;

const ICON_PREFIX = 'data:image/png;base64,';
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}

/** The text cut to `limit` characters, never inside one; only the kept part is walked, however long the text. */
export function cutTitle(text: string, limit: number = TITLE_LIMIT): string {
  let at = 0;
  for (let kept = 0; kept < limit && at < text.length; kept++) {
    at += isHighSurrogate(text.charCodeAt(at)) && isLowSurrogate(text.charCodeAt(at + 1)) ? 2 : 1;
  }
  return at >= text.length ? text : text.slice(0, at);
}

/** The value when it is an icon a tab may show: a PNG data address of bounded size; null otherwise. */
export function tabIcon(value: unknown): string | null {
  if (typeof value !== 'string' || value.length > ICON_LIMIT || !value.startsWith(ICON_PREFIX)) return null;
  const data = value.slice(ICON_PREFIX.length);
  return data !== '' && BASE64.test(data) ? value : null;
}
