// Test support for page functions: a small platform page in happy-dom with just enough layout, and a
// way to run a function the way page scripting does (its source text applied to JSON arguments).
import { vi } from 'vitest';
import type { Platform, PublicationGlobal, PublicationJob, PublicationMedia } from './publication-types';

export const PLATFORM_URLS: Record<Platform, string> = {
  instagram: 'https://www.instagram.com/',
  facebook: 'https://www.facebook.com/',
  twitter: 'https://x.com/home',
  tiktok: 'https://www.tiktok.com/tiktokstudio/upload',
  youtube: 'https://studio.youtube.com/channel/UC1',
};

const DEFAULT_RECT = [10, 10, 200, 30] as const;

function hiddenByLayout(el: Element): boolean {
  for (let node: Element | null = el; node; node = node.parentElement) {
    if (node.hasAttribute('hidden') || (node as HTMLElement).style?.display === 'none') return true;
  }
  return false;
}

/** The box a fixture gives an element: its own "data-rect" (x,y,width,height) or a default one. */
function fixtureRect(el: Element): DOMRect {
  if (hiddenByLayout(el)) return new DOMRect(0, 0, 0, 0);
  const own = el.getAttribute('data-rect');
  const [x = 0, y = 0, width = 0, height = 0] = own ? own.split(',').map(Number) : DEFAULT_RECT;
  // Scrolled containers move what they hold.
  let scrolled = 0;
  for (let node = el.parentElement; node; node = node.parentElement) scrolled += node.scrollTop || 0;
  return new DOMRect(x, y - scrolled, width, height);
}

function rectContains(rect: DOMRect, x: number, y: number): boolean {
  return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

// happy-dom's DragEvent is a bare Event; a page sees the carried files and the pointer position.
class FixtureDragEvent extends MouseEvent {
  readonly dataTransfer: DataTransfer | null;
  constructor(type: string, init: DragEventInit = {}) {
    super(type, init);
    this.dataTransfer = init.dataTransfer ?? null;
  }
}

/**
 * Loads a fixture page at an address. Elements get boxes from "data-rect"; the topmost element at a
 * point is the last rendered element with a "data-rect" containing it (document order stands in for
 * stacking order), which is all the hit tests need.
 */
export function loadPage(address: string, html: string): void {
  (window as unknown as { happyDOM: { setURL(url: string): void } }).happyDOM.setURL(address);
  delete (globalThis as PublicationGlobal).__tamberlyxPublication;
  document.body.innerHTML = html;
  if (!('dataTransfer' in DragEvent.prototype)) vi.stubGlobal('DragEvent', FixtureDragEvent);
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    return fixtureRect(this);
  });
  vi.spyOn(Element.prototype, 'getClientRects').mockImplementation(function (this: Element) {
    const rect = fixtureRect(this);
    const list = rect.width > 0 && rect.height > 0 ? [rect] : [];
    return Object.assign(list, { item: (index: number) => list[index] ?? null }) as unknown as DOMRectList;
  });
  vi.spyOn(document, 'elementFromPoint').mockImplementation((x: number, y: number) => {
    const hits = Array.from(document.querySelectorAll('[data-rect]')).filter(
      (el) => !hiddenByLayout(el) && rectContains(fixtureRect(el), x, y),
    );
    return hits[hits.length - 1] ?? null;
  });
}

/**
 * Runs a page function as page scripting does: only its source text travels, applied to the JSON of
 * its arguments, and only a JSON value comes back. A function that leans on its module fails here.
 */
export async function inPage<Args extends unknown[], T>(fn: (...args: Args) => T | Promise<T>, ...args: Args): Promise<T> {
  const call = new Function(`return (${fn.toString()})(...${JSON.stringify(args)});`) as () => T | Promise<T>;
  const result = await call();
  return result === undefined ? result : (JSON.parse(JSON.stringify(result)) as T);
}

export function pageRecord() {
  return (globalThis as PublicationGlobal).__tamberlyxPublication;
}

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes as BufferSource));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

export function makeJob(platform: Platform, changes: Partial<PublicationJob['payload']> = {}, id = 'job-1'): PublicationJob {
  const media: PublicationMedia = {
    asset_id: 'asset-1',
    name: 'clip.mp4',
    mime: 'video/mp4',
    size: 6,
    sha256: '',
  };
  return {
    id,
    claim_token: 'claim-1',
    payload_sha256: `sha-${id}`,
    status: 'claimed',
    payload: {
      platform,
      identity: 'account-1',
      caption: 'Hello world',
      media: [media],
      settings: { title: 'A title', visibility: 'public', made_for_kids: false, paid_promotion: false, synthetic_media: false },
      ...changes,
    },
  };
}
