import { describe, expect, it } from 'vitest';
import { localSummary, localTranslation, summarizeLocally, translateLocally, workingText } from './local-ai';

const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i + 1}`).join(' ');

describe('local AI', () => {
  it.each([
    ['19 words come back unchanged, spacing included', ` ${words(19).replace(' ', '\n  ')} `, ` ${words(19).replace(' ', '\n  ')} `],
    ['20 words are summarised', words(20), `${words(20)}… [Connect TBX_AI_ENDPOINT for production]`],
    ['a long text keeps its first 45 words', words(60).replace(/ /g, '\t '), `${words(45)}… [Connect TBX_AI_ENDPOINT for production]`],
  ])('summary: %s', (_name, text, expected) => {
    expect(localSummary(text)).toBe(expected);
  });

  it('translation keeps the first 200 characters without splitting one', () => {
    expect(localTranslation(`${'a'.repeat(199)}😀tail`)).toBe(`${'a'.repeat(199)}😀… [Set TBX_AI_ENDPOINT for live translation]`);
  });

  it('waits 400 ms before answering', async () => {
    const waited: number[] = [];
    const wait = async (ms: number) => void waited.push(ms);
    await summarizeLocally('a', wait);
    await translateLocally('a', wait);
    expect(waited).toEqual([400, 400]);
  });

  it.each([
    ['typed text', 'hello', { title: 'T', address: 'a' }, 'hello'],
    ['the active tab', '', { title: 'Docs', address: 'https://d.example/' }, 'Page: Docs\nURL: https://d.example/\n\nSelect text or use sample from active tab.'],
    ['an untitled tab', '', { title: '', address: 'x' }, 'Page: Current tab\nURL: x\n\nSelect text or use sample from active tab.'],
  ])('works on %s', (_name, typed, tab, expected) => {
    expect(workingText(typed, tab)).toBe(expected);
  });
});
