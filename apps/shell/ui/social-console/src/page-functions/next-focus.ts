import type { NextFocusResult, PublicationGlobal } from './publication-types';

/**
 * Prepares (and, with verify, checks) keyboard focus on a marked Next control so a trusted Enter
 * can press it, and watches whether that key and the click it causes arrive. Self-contained: it
 * runs in the page from its source text.
 */
export function nextFocus(origin: string, marker: string, verify: boolean): NextFocusResult {
  if (location.origin !== origin || typeof marker !== 'string' || !/^[0-9a-f-]{36}$/.test(marker)) {
    return { error: 'Invalid Next target.' };
  }
  const marked = Array.from(document.querySelectorAll<HTMLElement>(`[role="dialog"] [data-tamberlyx-native-next="${marker}"]`));
  if (marked.length !== 1) return { error: 'The Next target changed.' };
  const dialog = marked[0]!.closest('[role="dialog"]');
  const collapse = (value: string) => value.replace(/\s+/g, ' ').trim();
  const label = (el: Element) => {
    const aria = el.getAttribute('aria-label');
    if (aria) return collapse(aria);
    const ids = (el.getAttribute('aria-labelledby') ?? '').split(/\s+/).filter(Boolean);
    const named = ids.map((id) => document.getElementById(id)).filter((node): node is HTMLElement => !!node);
    if (named.length) return collapse(named.map((node) => node.innerText ?? node.textContent ?? '').join(' '));
    return collapse((el as HTMLElement).innerText ?? el.textContent ?? '');
  };
  let target: HTMLElement | null = null;
  for (let node: HTMLElement | null = marked[0]!; node && node !== dialog; node = node.parentElement) {
    if (node.matches('button,[role="button"]') && node.tabIndex >= 0 && ['Next', 'Weiter'].includes(label(node))) {
      target = node;
      break;
    }
  }
  if (
    !target ||
    (target as HTMLButtonElement).disabled ||
    target.hasAttribute('disabled') ||
    target.getAttribute('aria-disabled') === 'true' ||
    target.closest('[aria-hidden="true"],[inert]')
  ) {
    return { error: 'The Next control is not keyboard accessible.' };
  }
  const style = getComputedStyle(target);
  const shown = Array.from(target.getClientRects()).some(
    (rect) => rect.width > 0 && rect.height > 0 && rect.right > 0 && rect.bottom > 0 && rect.left < innerWidth && rect.top < innerHeight,
  );
  if (!shown || style.display === 'none' || style.visibility === 'hidden') return { error: 'The Next control is hidden.' };
  if (!verify) {
    target.setAttribute('data-tamberlyx-native-keynext', marker);
    return { ready: true };
  }
  if (document.activeElement !== target) return { error: 'The Next control did not retain focus.' };
  const record = (globalThis as unknown as PublicationGlobal).__tamberlyxPublication;
  if (!record) return { error: 'The publication state changed.' };
  const evidence = { method: 'keyboard' as const, label: label(target), focusVerified: true, keyDelivered: false, delivered: false };
  record.nativeNextEvidence = evidence;
  const control = target;
  const key = (event: KeyboardEvent) => {
    if (event.key !== 'Enter') return;
    control.removeEventListener('keydown', key);
    Object.assign(evidence, { keyDelivered: true, trusted: event.isTrusted === true });
  };
  const click = () => {
    Object.assign(evidence, { delivered: true });
  };
  control.addEventListener('keydown', key);
  control.addEventListener('click', click, { once: true });
  setTimeout(() => {
    control.removeEventListener('keydown', key);
    control.removeEventListener('click', click);
  }, 2000);
  return { ready: true };
}
