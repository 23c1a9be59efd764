// happy-dom lays nothing out, so fixtures state their boxes: `data-box="left top width height"`.
// An element without one gets a large default box; one that is not rendered (display "none" on it
// or an ancestor, or display "contents" on itself) gets no client rectangles, as in a browser.

const DEFAULT_BOX = [0, 0, 1000, 1000] as const;

function rendered(element: Element): boolean {
  if (getComputedStyle(element).display === 'contents') return false;
  for (let node: Element | null = element; node !== null; node = node.parentElement) {
    if (getComputedStyle(node).display === 'none') return false;
  }
  return true;
}

function boxOf(element: Element): DOMRect {
  if (!rendered(element)) return new DOMRect(0, 0, 0, 0);
  const stated = element.getAttribute('data-box')?.trim().split(/\s+/).map(Number);
  const [left, top, width, height] = stated?.length === 4 ? stated : DEFAULT_BOX;
  return new DOMRect(left, top, width, height);
}

/** Installs the stated boxes; returns the function that removes them again. */
export function layOutFromAttributes(): () => void {
  const prototype = Element.prototype;
  const saved = { rect: prototype.getBoundingClientRect, rects: prototype.getClientRects };
  prototype.getBoundingClientRect = function (this: Element) {
    return boxOf(this);
  };
  prototype.getClientRects = function (this: Element) {
    const box = boxOf(this);
    const list = box.width === 0 && box.height === 0 && !rendered(this) ? [] : [box];
    return Object.assign(list, { item: (index: number) => list[index] ?? null }) as unknown as DOMRectList;
  };
  return () => {
    prototype.getBoundingClientRect = saved.rect;
    prototype.getClientRects = saved.rects;
  };
}

/** Shows a page at the address, as a social tab would. */
export function showPage(url: string, html: string, lang = 'en'): void {
  (window as unknown as { happyDOM: { setURL(url: string): void } }).happyDOM.setURL(url);
  document.documentElement.setAttribute('lang', lang);
  document.head.innerHTML = '';
  document.body.innerHTML = html;
  delete (window as unknown as { __tamberlyxOpenedAccountMenu?: boolean }).__tamberlyxOpenedAccountMenu;
}
