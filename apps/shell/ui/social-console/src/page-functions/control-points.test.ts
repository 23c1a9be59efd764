import { describe, expect, it } from 'vitest';
import { controlPoint } from './control-points';
import { nextFocus } from './next-focus';
import { inPage, loadPage, makeJob, pageRecord, PLATFORM_URLS } from './page-fixture';
import { nextEvidence, pageViewport, settleFrames } from './page-probes';
import { publisher } from './publisher';

const ORIGIN = 'https://www.facebook.com';
const MARKER = '0f8fad5b-d9cb-469f-a165-70867728950e';

async function withRecord(html: string) {
  loadPage(PLATFORM_URLS.facebook, html);
  await inPage(publisher, 'start', makeJob('facebook'), null, true);
}

describe('the control point', () => {
  const chooser = (attrs = '', label = 'Select from computer') =>
    `<div role="dialog" data-rect="0,0,800,600"><button id="c" data-rect="100,200,200,40" data-tamberlyx-native-select="${MARKER}" ${attrs}>${label}</button></div>`;

  it.each([
    ['another origin', 'https://www.instagram.com', MARKER, 'chooser'],
    ['a marker of the wrong shape', ORIGIN, 'not-a-marker', 'chooser'],
    ['an upper-case marker', ORIGIN, MARKER.toUpperCase(), 'chooser'],
    ['an unknown purpose', ORIGIN, MARKER, 'share'],
  ])('refuses %s', async (_name, origin, marker, purpose) => {
    loadPage(PLATFORM_URLS.facebook, chooser());
    expect(await inPage(controlPoint, origin, marker, purpose as 'chooser')).toEqual({ error: 'Invalid native control.' });
  });

  it.each([
    ['no marked control', `<div role="dialog"><button>Select from computer</button></div>`, 'The native control changed.'],
    ['a marked control outside a dialog', `<button data-tamberlyx-native-select="${MARKER}">Select from computer</button>`, 'The native control changed.'],
    ['two marked controls', chooser() + chooser(), 'The native control changed.'],
    ['another label', chooser('', 'Upload'), 'The native control is not ready.'],
    ['a disabled control', chooser('disabled'), 'The native control is not ready.'],
    ['an inert control', `<div inert>${chooser()}</div>`, 'The native control is not ready.'],
  ])('refuses %s', async (_name, html, error) => {
    loadPage(PLATFORM_URLS.facebook, html);
    expect(await inPage(controlPoint, ORIGIN, MARKER, 'chooser')).toEqual({ error });
  });

  it.each([
    ['the centre of the control', '', { x: 200, y: 220 }],
    ['its left quarter when something covers the centre', '<div role="presentation" data-rect="180,200,40,40"></div>', { x: 150, y: 220 }],
    ['its right quarter when the left half is covered too', '<div data-rect="100,200,120,40"></div>', { x: 250, y: 220 }],
  ])('answers %s', async (_name, cover, point) => {
    loadPage(PLATFORM_URLS.facebook, chooser('', 'Vom Computer auswählen') + cover);
    expect(await inPage(controlPoint, ORIGIN, MARKER, 'chooser')).toEqual(point);
  });

  it('explains a control it cannot hit', async () => {
    loadPage(PLATFORM_URLS.facebook, chooser() + '<div role="presentation" data-rect="0,0,1024,768"></div>');
    expect(await inPage(controlPoint, ORIGIN, MARKER, 'chooser')).toEqual({
      error: 'Native control is not hittable: button/ rect=100,200,200,40 viewport=1024x768 hit=div/presentation/',
    });
  });

  it('accepts a hit on the Next button around the marked label and records the press evidence', async () => {
    await withRecord(
      `<div role="dialog"><div role="button" id="outer" data-rect="0,0,300,60"><span data-tamberlyx-native-next="${MARKER}">Weiter</span></div></div>`,
    );
    expect(await inPage(controlPoint, ORIGIN, MARKER, 'next')).toEqual({ x: 110, y: 25 });
    expect(pageRecord()!.nativeNextEvidence).toEqual({ time: expect.any(Number), label: 'Weiter', point: { x: 110, y: 25 }, delivered: false });
    document.querySelector('span')!.click();
    expect(await inPage(nextEvidence)).toMatchObject({ delivered: true, trusted: false });
  });

  it('scrolls a Next control below the fold 12 px into its scroller first', async () => {
    await withRecord(
      `<div role="dialog"><div id="scroller" style="overflow-y: auto" data-rect="0,0,800,700">` +
        `<div role="button" data-rect="100,900,100,40" data-tamberlyx-native-next="${MARKER}">Next</div></div></div>`,
    );
    const scroller = document.getElementById('scroller')!;
    Object.defineProperties(scroller, { scrollHeight: { value: 2000 }, clientHeight: { value: 700 } });
    expect(await inPage(controlPoint, ORIGIN, MARKER, 'next')).toEqual({ x: 150, y: 668 });
    expect(scroller.scrollTop).toBe(252);
  });
});

describe('the Next focus', () => {
  const next = (button = 'role="button" tabindex="0"', rect = '') =>
    `<div role="dialog"><div id="next" ${button} ${rect}><span data-tamberlyx-native-next="${MARKER}">Next</span></div></div>`;

  it.each([
    ['another origin', 'https://x.com', MARKER, '', 'Invalid Next target.'],
    ['a marker of the wrong shape', ORIGIN, `${MARKER}"]`, '', 'Invalid Next target.'],
    ['no marked element', ORIGIN, MARKER, '<div role="dialog"><button>Next</button></div>', 'The Next target changed.'],
    ['a control out of the tab order', ORIGIN, MARKER, next('role="button"'), 'The Next control is not keyboard accessible.'],
    ['a disabled control', ORIGIN, MARKER, next('role="button" tabindex="0" aria-disabled="true"'), 'The Next control is not keyboard accessible.'],
    ['a control off screen', ORIGIN, MARKER, next(undefined, 'data-rect="0,2000,100,40"'), 'The Next control is hidden.'],
  ])('refuses %s', async (_name, origin, marker, html, error) => {
    loadPage(PLATFORM_URLS.facebook, html || next());
    expect(await inPage(nextFocus, origin, marker, false)).toEqual({ error });
  });

  it('marks the button, then verifies its focus and watches for the Enter key and the click', async () => {
    await withRecord(next());
    const button = document.getElementById('next')!;
    expect(await inPage(nextFocus, ORIGIN, MARKER, false)).toEqual({ ready: true });
    expect(button.getAttribute('data-tamberlyx-native-keynext')).toBe(MARKER);
    expect(await inPage(nextFocus, ORIGIN, MARKER, true)).toEqual({ error: 'The Next control did not retain focus.' });
    button.focus();
    expect(await inPage(nextFocus, ORIGIN, MARKER, true)).toEqual({ ready: true });
    expect(await inPage(nextEvidence)).toEqual({ method: 'keyboard', label: 'Next', focusVerified: true, keyDelivered: false, delivered: false });
    button.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    button.click();
    expect(await inPage(nextEvidence)).toMatchObject({ keyDelivered: true, delivered: true, trusted: false });
  });

  it('needs the page record when verifying', async () => {
    loadPage(PLATFORM_URLS.facebook, next());
    document.getElementById('next')!.focus();
    expect(await inPage(nextFocus, ORIGIN, MARKER, true)).toEqual({ error: 'The publication state changed.' });
  });
});

describe('page probes', () => {
  it('report the viewport, settle, and read no evidence without a record', async () => {
    loadPage(PLATFORM_URLS.instagram, '');
    expect(await inPage(pageViewport)).toEqual({ width: 1024, height: 768 });
    expect(await inPage(settleFrames)).toBe(true);
    expect(await inPage(nextEvidence)).toBeNull();
  });
});
