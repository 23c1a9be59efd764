import { describe, expect, it } from 'vitest';
import type { DeploymentConfig } from '../config/deployment';
import type { Tab } from '../state/tab';
import { foldNavigation } from './reported-navigation';

const config: DeploymentConfig = { ecosystemDomain: 'tamberlyx.test', values: { KESTRUM_URL: 'https://kestrum.tamberlyx.test' } };

const tab: Tab = {
  id: 'tab-1',
  title: 'Maestrel',
  kind: 'ecosystem',
  ecosystemKey: 'maestrel',
  tamberlyxUri: 'tamberlyx://maestrel',
  address: 'tamberlyx://maestrel',
  url: 'https://maestrel.tamberlyx.test/content-board',
  history: ['tamberlyx://newtab', 'tamberlyx://maestrel', 'https://later.example/'],
  historyIndex: 1,
  active: true,
};

describe('a navigation inside a tab web view', () => {
  it('turns the tab into a web tab at the new address, titled by host, with forward history dropped', () => {
    expect(foldNavigation(tab, 'https://docs.example.org/guide?page=2', config)).toEqual({
      id: 'tab-1',
      title: 'docs.example.org',
      kind: 'web',
      address: 'https://docs.example.org/guide?page=2',
      url: 'https://docs.example.org/guide?page=2',
      history: ['tamberlyx://newtab', 'tamberlyx://maestrel', 'https://docs.example.org/guide?page=2'],
      historyIndex: 2,
      active: true,
    });
  });

  it('does not repeat the last history entry', () => {
    const web: Tab = { ...tab, kind: 'web', url: 'https://a.example/', history: ['https://a.example/', 'https://b.example/'], historyIndex: 1 };
    expect(foldNavigation(web, 'https://b.example/', config)).toMatchObject({ history: ['https://a.example/', 'https://b.example/'], historyIndex: 1 });
  });

  it.each([
    { case: 'the address the tab already has', url: 'https://maestrel.tamberlyx.test/content-board' },
    { case: 'a code parameter (sign-in callback)', url: 'https://app.example/callback?code=abc&state=1' },
    { case: 'a token parameter in a later position', url: 'https://app.example/?a=1&token=xyz' },
    { case: 'a hand-off address that rewriting would shorten', url: 'https://maestrel.tamberlyx.test/api/browser-sso/launch' },
    { case: 'a Kestrum address carrying a token', url: 'https://kestrum.tamberlyx.test/credits?token=t' },
    { case: 'a scheme that is not web', url: 'about:blank' },
    { case: 'an upper-case scheme', url: 'HTTPS://a.example/' },
    { case: 'a malformed address', url: 'https://' },
  ])('leaves the tab alone for $case', ({ url }) => {
    expect(foldNavigation(tab, url, config)).toBeNull();
  });

  it('keeps parameters that merely resemble the secret ones', () => {
    expect(foldNavigation(tab, 'https://app.example/?codes=1&tokens=2', config)).not.toBeNull();
  });
});
