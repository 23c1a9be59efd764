import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LoadError } from '../../content/load-errors';
import { createChromeStore } from '../../state/chrome-store';
import { createPanelStore } from '../../state/panel-store';
import { StoresContext } from '../../state/stores-context';
import { loadErrorText } from './load-error-model';
import { LoadErrorPage } from './load-error-page';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('what failed, in plain words', () => {
  it.each([
    { reason: 'name-not-found', heading: 'This site can’t be found', mentions: 'No server answers to the name nowhere.example:8443' },
    { reason: 'refused', heading: 'The connection was refused', mentions: 'Nothing at nowhere.example:8443 accepted the connection' },
    { reason: 'tls', heading: 'No secure connection', mentions: 'may not offer HTTPS' },
    { reason: 'timeout', heading: 'The site took too long to answer', mentions: 'nowhere.example:8443 did not answer in time' },
    { reason: 'other', heading: 'This page could not be loaded', mentions: 'from nowhere.example:8443 failed' },
  ] as const)('$reason', ({ reason, heading, mentions }) => {
    const text = loadErrorText({ url: 'https://nowhere.example:8443/page', reason });
    expect(text.heading).toBe(heading);
    expect(text.explanation).toContain(mentions);
  });
});

function page(error: LoadError) {
  const chrome = createChromeStore();
  const retry = vi.spyOn(chrome.getState(), 'retryLoad').mockResolvedValue();
  const navigate = vi.spyOn(chrome.getState(), 'navigateActive').mockResolvedValue();
  render(
    <StoresContext.Provider value={{ chrome, panels: createPanelStore() }}>
      <LoadErrorPage tabId="tab-1" error={error} />
    </StoresContext.Provider>,
  );
  return { retry, navigate };
}

const REFUSED: LoadError = { url: 'https://127.0.0.1:8000/', reason: 'refused', message: 'Could not connect: Connection refused', httpAlternative: null, retrying: false };

afterEach(() => cleanup());

describe('the error page', () => {
  it('names the address and the engine\'s words, and "Try again" tries the tab again', async () => {
    const { retry } = page(REFUSED);
    expect(screen.getByRole('heading').textContent).toBe('The connection was refused');
    expect(screen.getByText('https://127.0.0.1:8000/')).toBeTruthy();
    expect(screen.getByText('Could not connect: Connection refused')).toBeTruthy();
    expect(screen.queryByText(/^Try http/)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await settle();
    expect(retry).toHaveBeenCalledWith('tab-1');
  });

  it('offers the address over http when there is one to offer', async () => {
    const { navigate } = page({ ...REFUSED, httpAlternative: 'http://127.0.0.1:8000/' });
    fireEvent.click(screen.getByRole('button', { name: 'Try http://127.0.0.1:8000/' }));
    await settle();
    expect(navigate).toHaveBeenCalledWith('http://127.0.0.1:8000/');
  });

  it('while trying again its button says so and cannot be pressed twice', () => {
    page({ ...REFUSED, retrying: true });
    expect(screen.getByRole('button', { name: 'Trying again…' })).toHaveProperty('disabled', true);
  });
});
