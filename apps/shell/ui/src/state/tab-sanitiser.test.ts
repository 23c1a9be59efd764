import { describe, expect, it } from 'vitest';
import type { DeploymentConfig } from '../config/deployment';
import { TITLE_LIMIT } from './page-metadata';
import type { Tab } from './tab';
import { sanitiseTab, storedTab } from './tab-sanitiser';

const config: DeploymentConfig = { ecosystemDomain: 'tamberlyx.test', values: {} };
const ICON = 'data:image/png;base64,iVBORw0KGgo=';
const page: Tab = { id: 't', title: 'Docs', kind: 'web', address: 'https://site.example/', url: 'https://site.example/', icon: ICON, history: ['https://site.example/'], historyIndex: 0, active: true };

describe('titles and icons in stored tabs', () => {
  it('keeps a page title and icon as they are', () => {
    expect(storedTab(page, config)).toMatchObject({ title: 'Docs', icon: ICON });
  });

  it.each([
    { case: 'a megabyte title is cut', tab: { ...page, title: 'x'.repeat(1 << 20) }, title: 'x'.repeat(TITLE_LIMIT), icon: ICON },
    { case: 'a title that is no text becomes empty', tab: { ...page, title: 42 as unknown as string }, title: '', icon: ICON },
    { case: 'an icon that is no PNG data address is dropped', tab: { ...page, icon: 'javascript:alert(1)' }, title: 'Docs', icon: undefined },
    { case: 'an oversized icon is dropped', tab: { ...page, icon: `data:image/png;base64,${'A'.repeat(40_000)}` }, title: 'Docs', icon: undefined },
    { case: 'a rewritten address still keeps the bounds', tab: { ...page, address: 'https://x.tamberlyx.test/login?token=t', url: 'https://x.tamberlyx.test/login?token=t', icon: 'bad' }, title: 'Tamberlyx', icon: undefined },
  ])('$case', ({ tab, title, icon }) => {
    const clean = sanitiseTab(tab, config);
    expect(clean.title).toBe(title);
    expect(clean.icon).toBe(icon);
    expect('icon' in clean).toBe(icon !== undefined);
  });
});
