import { describe, expect, it } from 'vitest';
import type { Tab } from '../state/tab';
import { type PaneChoice, paneFor } from './pane-choice';

type Shape = Pick<Tab, 'kind' | 'ecosystemKey' | 'url' | 'tamberlyxUri'>;

describe('the pane a tab shows', () => {
  const cases: Array<[string, Shape, PaneChoice]> = [
    ['an assistant tab', { kind: 'aisearch' }, 'aisearch'],
    ['a new-tab tab', { kind: 'newtab' }, 'newtab'],
    ['a settings tab', { kind: 'settings' }, 'settings'],
    ['a help tab', { kind: 'help' }, 'help'],
    ['a social tab', { kind: 'social', tamberlyxUri: 'tamberlyx://social/connect' }, 'social'],
    ['a preview tab', { kind: 'preview', tamberlyxUri: 'tamberlyx://fablon/preview/shop' }, 'preview'],
    ['an ecosystem tab with its key', { kind: 'ecosystem', ecosystemKey: 'market' }, 'ecosystem'],
    ['an ecosystem tab without a key', { kind: 'ecosystem', ecosystemKey: '' }, 'newtab'],
    ['a web tab with its address', { kind: 'web', url: 'https://example.org/' }, 'web'],
    ['a web tab without an address', { kind: 'web' }, 'newtab'],
    ['DevTools, a custom page of its own', { kind: 'tamberlyx', tamberlyxUri: 'tamberlyx://code' }, 'newtab'],
    ['a custom address naming the settings', { kind: 'tamberlyx', tamberlyxUri: 'tamberlyx://account/settings' }, 'settings'],
    ['a custom address naming the assistant', { kind: 'tamberlyx', tamberlyxUri: 'tamberlyx://ai-search?q=x' }, 'aisearch'],
    ['a custom address naming help', { kind: 'tamberlyx', tamberlyxUri: 'tamberlyx://help/keys' }, 'help'],
    ['a keyless ecosystem tab whose address names help', { kind: 'ecosystem', tamberlyxUri: 'tamberlyx://help' }, 'help'],
    ['a custom address without any of those words', { kind: 'tamberlyx', tamberlyxUri: 'tamberlyx://unknown' }, 'newtab'],
  ];
  it.each(cases)('%s', (_name, tab, pane) => {
    expect(paneFor(tab)).toBe(pane);
  });
});
