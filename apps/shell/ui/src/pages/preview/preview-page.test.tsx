import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createChromeStore } from '../../state/chrome-store';
import { createPanelStore } from '../../state/panel-store';
import { StoresContext } from '../../state/stores-context';
import type { Tab } from '../../state/tab';
import { PreviewPage } from './preview-page';

const SHOP: Tab = {
  id: 'tab-1',
  title: 'Fablon · shop',
  kind: 'preview',
  address: 'tamberlyx://fablon/preview/shop',
  tamberlyxUri: 'tamberlyx://fablon/preview/shop',
  section: 'shop',
  previewPort: 5173,
  history: ['tamberlyx://fablon/preview/shop'],
  historyIndex: 0,
  active: true,
};

function show(answer: () => Promise<Response>) {
  vi.stubGlobal('fetch', vi.fn(answer));
  const open = vi.spyOn(window, 'open').mockImplementation(() => null);
  render(
    <StoresContext.Provider value={{ chrome: createChromeStore({ accessToken: async () => 'tok-1' }), panels: createPanelStore() }}>
      <PreviewPage tab={SHOP} />
    </StoresContext.Provider>,
  );
  return { open };
}

const badges = () => [...document.querySelectorAll('.preview__toolbar .badge')].map((b) => b.textContent);

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('the preview page', () => {
  it('frames the local preview and publishes it once, showing the live address', async () => {
    let answer: (response: Response) => void = () => {};
    const { open } = show(() => new Promise((resolve) => (answer = resolve)));
    expect(screen.getByText('http://127.0.0.1:5173')).toBeTruthy();
    expect(screen.getByTitle('Fablon · shop').getAttribute('src')).toBe('http://127.0.0.1:5173');
    expect(badges()).toEqual(['shop']);

    fireEvent.click(screen.getByRole('button', { name: 'Publish live' }));
    const busy = await screen.findByRole('button', { name: 'Publishing…' });
    expect(busy.hasAttribute('disabled')).toBe(true);
    answer(new Response(JSON.stringify({ success: true, published_url: 'https://shop.example/' }), { headers: { 'Content-Type': 'application/json' } }));

    await waitFor(() => expect(badges()).toEqual(['shop', 'Live: https://shop.example/']));
    expect(screen.getByRole('button', { name: 'Publish live' }).hasAttribute('disabled')).toBe(false);
    expect(open).toHaveBeenCalledWith('https://shop.example/', '_blank', 'noopener,noreferrer');
    const log = JSON.parse(localStorage.getItem('tamberlyx-audit-log') ?? '[]') as Array<{ action: string; detail: string }>;
    expect(log.map((e) => [e.action, e.detail])).toEqual([['fablon.publish', 'Publish shop → https://shop.example/ (ok)']]);
  });

  it('shows the text of an HTML error page and records the failure', async () => {
    const { open } = show(async () => new Response('<html>\n<body>  Service   Unavailable </body></html>', { status: 503, headers: { 'Content-Type': 'text/html' } }));
    fireEvent.click(screen.getByRole('button', { name: 'Publish live' }));
    await waitFor(() => expect(badges()).toEqual(['shop', '<html> <body> Service Unavailable </body></html>']));
    expect(open).not.toHaveBeenCalled();
    const log = JSON.parse(localStorage.getItem('tamberlyx-audit-log') ?? '[]') as Array<{ action: string }>;
    expect(log.map((e) => e.action)).toEqual(['fablon.publish.failed']);
  });
});
