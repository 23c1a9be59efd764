import type { ControlPoint, NativePurpose, PublicationGlobal } from './publication-types';

/**
 * Finds a viewport point where a trusted mouse click lands on a marked chooser or Next control.
 * Sent into the page as source text, so it is self-contained.
 */
export async function controlPoint(origin: string, marker: string, purpose: NativePurpose): Promise<ControlPoint> {
  const UPLOAD = ['Select from computer', 'Vom Computer auswählen', 'Vom Computer aus auswählen', 'Dateien auswählen'];
  const NEXT = ['Next', 'Weiter'];
  if (
    location.origin !== origin ||
    typeof marker !== 'string' ||
    !/^[0-9a-f-]{36}$/.test(marker) ||
    (purpose !== 'chooser' && purpose !== 'next')
  ) {
    return { error: 'Invalid native control.' };
  }
  const attribute = purpose === 'chooser' ? 'data-tamberlyx-native-select' : 'data-tamberlyx-native-next';
  const marked = Array.from(document.querySelectorAll<HTMLElement>(`[role="dialog"] [${attribute}="${marker}"]`));
  if (marked.length !== 1) return { error: 'The native control changed.' };
  const control = marked[0]!;
  const labels = purpose === 'chooser' ? UPLOAD : NEXT;
  const collapse = (value: string) => value.replace(/\s+/g, ' ').trim();
  const label = (el: Element) => {
    const aria = el.getAttribute('aria-label');
    if (aria) return collapse(aria);
    const ids = (el.getAttribute('aria-labelledby') ?? '').split(/\s+/).filter(Boolean);
    const named = ids.map((id) => document.getElementById(id)).filter((node): node is HTMLElement => !!node);
    if (named.length) return collapse(named.map((node) => node.innerText ?? node.textContent ?? '').join(' '));
    return collapse((el as HTMLElement).innerText ?? el.textContent ?? '');
  };
  const style = getComputedStyle(control);
  const ready =
    labels.includes(label(control)) &&
    !(control as HTMLButtonElement).disabled &&
    !control.hasAttribute('disabled') &&
    control.getAttribute('aria-disabled') !== 'true' &&
    !control.closest('[aria-hidden="true"],[inert]') &&
    style.display !== 'none' &&
    style.visibility !== 'hidden';
  if (!ready) return { error: 'The native control is not ready.' };

  const frames = () =>
    new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, 250);
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          clearTimeout(timer);
          resolve();
        }),
      );
    });
  const onScreen = (rect: DOMRect) => rect.top >= 0 && rect.bottom <= innerHeight && rect.left >= 0 && rect.right <= innerWidth;
  if (purpose === 'next') {
    const rect = control.getBoundingClientRect();
    if (rect.right > 0 && rect.left < innerWidth && (rect.top < 0 || rect.bottom > innerHeight)) {
      for (let box = control.parentElement; box && !onScreen(control.getBoundingClientRect()); box = box.parentElement) {
        const overflow = getComputedStyle(box).overflowY;
        if (!['auto', 'scroll', 'overlay'].includes(overflow) || box.scrollHeight <= box.clientHeight) continue;
        const band = box.getBoundingClientRect();
        const top = Math.max(band.top, 0) + 12;
        const bottom = Math.min(band.bottom, innerHeight) - 12;
        const now = control.getBoundingClientRect();
        if (now.bottom > bottom) box.scrollTop += now.bottom - bottom;
        else if (now.top < top) box.scrollTop -= top - now.top;
        await frames();
      }
    }
    await frames();
  }

  const around = (hit: Element) =>
    hit.matches('button,[role="button"]') && hit.contains(control) && labels.includes(label(hit));
  const probes = [control, ...Array.from(control.querySelectorAll<HTMLElement>('span,button'))];
  let lastBox: { x: number; y: number; width: number; height: number } | null = null;
  let lastHit: Element | null = null;
  for (const probe of probes) {
    const rect = probe.getBoundingClientRect();
    if (rect.width < 1 || rect.height < 1) continue;
    const left = Math.max(rect.left, 0);
    const top = Math.max(rect.top, 0);
    const width = Math.min(rect.right, innerWidth) - left;
    const height = Math.min(rect.bottom, innerHeight) - top;
    lastBox = { x: left, y: top, width, height };
    if (width <= 0 || height <= 0) continue;
    for (const share of [0.5, 0.25, 0.75]) {
      const x = left + width * share;
      const y = top + height / 2;
      const hit = document.elementFromPoint(x, y);
      if (!hit) continue;
      lastHit = hit;
      if (hit !== control && !control.contains(hit) && !around(hit)) continue;
      if (purpose === 'next') {
        const page = globalThis as unknown as PublicationGlobal;
        const record = page.__tamberlyxPublication;
        if (record) {
          const evidence = { time: Date.now(), label: label(control), point: { x: Math.round(x), y: Math.round(y) }, delivered: false };
          record.nativeNextEvidence = evidence;
          const seen = (event: Event) => {
            Object.assign(evidence, { delivered: true, trusted: event.isTrusted === true });
          };
          control.addEventListener('click', seen, { once: true });
          setTimeout(() => control.removeEventListener('click', seen), 2000);
        }
      }
      return { x, y };
    }
  }
  const box = lastBox
    ? [lastBox.x, lastBox.y, lastBox.width, lastBox.height].map((value) => Math.round(value)).join(',')
    : 'none';
  const hit = lastHit
    ? `${lastHit.tagName.toLowerCase()}/${lastHit.getAttribute('role') ?? ''}/${label(lastHit).slice(0, 70)}`
    : 'none';
  const error =
    `Native control is not hittable: ${control.tagName.toLowerCase()}/${control.getAttribute('role') ?? ''}` +
    ` rect=${box} viewport=${innerWidth}x${innerHeight} hit=${hit}`;
  return { error: error.slice(0, 260) };
}
