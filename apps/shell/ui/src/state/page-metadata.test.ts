import { describe, expect, it } from 'vitest';
import { ICON_LIMIT, TITLE_LIMIT, cutTitle, tabIcon } from './page-metadata';

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

describe('cutting a title', () => {
  const face = '😀';
  it.each([
    { case: 'a short title stays', text: 'Docs — Example', cut: 'Docs — Example' },
    { case: 'exactly at the limit stays', text: 'x'.repeat(TITLE_LIMIT), cut: 'x'.repeat(TITLE_LIMIT) },
    { case: 'one over is cut to the limit', text: 'x'.repeat(TITLE_LIMIT + 1), cut: 'x'.repeat(TITLE_LIMIT) },
    { case: 'characters outside the basic plane count once and are never split', text: face.repeat(TITLE_LIMIT + 5), cut: face.repeat(TITLE_LIMIT) },
    { case: 'a pair straddling the limit is left out whole', text: `${'x'.repeat(TITLE_LIMIT - 1)}${face}${face}`, cut: `${'x'.repeat(TITLE_LIMIT - 1)}${face}` },
    { case: 'a lone surrogate counts as one character', text: `\ud800${'y'.repeat(TITLE_LIMIT)}`, cut: `\ud800${'y'.repeat(TITLE_LIMIT - 1)}` },
    { case: 'empty stays empty', text: '', cut: '' },
  ])('$case', ({ text, cut }) => {
    expect(cutTitle(text)).toBe(cut);
  });

  it('a megabyte title is cut to the limit', () => {
    expect(cutTitle('T'.repeat(1024 * 1024))).toBe('T'.repeat(TITLE_LIMIT));
  });
});

describe('which icons a tab may show', () => {
  it.each([
    { case: 'a PNG data address', value: PNG, kept: true },
    { case: 'null', value: null, kept: false },
    { case: 'a number', value: 42, kept: false },
    { case: 'another image type', value: PNG.replace('image/png', 'image/svg+xml'), kept: false },
    { case: 'a web address', value: 'https://site.example/favicon.ico', kept: false },
    { case: 'a script address', value: 'javascript:alert(1)', kept: false },
    { case: 'no data', value: 'data:image/png;base64,', kept: false },
    { case: 'not base64', value: 'data:image/png;base64,<svg onload=alert(1)>', kept: false },
    { case: 'text after the padding', value: `${PNG}x`, kept: false },
    { case: 'longer than an icon can be', value: `data:image/png;base64,${'A'.repeat(ICON_LIMIT)}`, kept: false },
  ])('$case', ({ value, kept }) => {
    expect(tabIcon(value)).toBe(kept ? value : null);
  });
});
