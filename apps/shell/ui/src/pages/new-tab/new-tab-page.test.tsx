import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createChromeStore } from '../../state/chrome-store';
import { createPanelStore } from '../../state/panel-store';
import { StoresContext } from '../../state/stores-context';
import { NewTabPage } from './new-tab-page';

function show() {
  const chrome = createChromeStore();
  const panels = createPanelStore();
  const navigate = vi.fn(async (_text?: string) => {});
  chrome.setState({ navigateActive: navigate });
  render(
    <StoresContext.Provider value={{ chrome, panels }}>
      <NewTabPage />
    </StoresContext.Provider>,
  );
  // What the address field shows when the navigation starts, and what is navigated to.
  const press = (element: Element) => {
    fireEvent.click(element);
    return [chrome.getState().addressInput, navigate.mock.calls.at(-1)?.[0]];
  };
  return { panels, navigate, press };
}

afterEach(cleanup);

describe('the new-tab page', () => {
  it('opens each quick-open link in the active tab through the address field', () => {
    const { press } = show();
    const quick = screen.getByRole('navigation', { name: 'Quick open' });
    const links = [...quick.querySelectorAll('a')].map((a) => [a.textContent, ...press(a)]);
    expect(links).toEqual([
      ['tamberlyx.localhost', 'http://127.0.0.1:4610/sites/home/', 'http://127.0.0.1:4610/sites/home/'],
      ['Maestrel', 'tamberlyx://maestrel', 'tamberlyx://maestrel'],
      ['Fablon', 'tbx://fablon', 'tbx://fablon'],
      ['Market', 'tamberlyx://market', 'tamberlyx://market'],
    ]);
  });

  it('gives each workspace card its actions, the first one primary', () => {
    const { press } = show();
    const cards = [...document.querySelectorAll('.workspace-card')].map((card) => ({
      label: card.querySelector('.workspace-card__label')?.textContent,
      primary: card.querySelector('.page-button--primary')?.textContent,
      actions: [...card.querySelectorAll('button')].map((b) => [b.textContent, press(b)[1]]),
    }));
    expect(cards).toEqual([
      {
        label: 'Workspace 1 · Build & Deploy',
        primary: 'Open Fablon',
        actions: [
          ['Open Fablon', 'tamberlyx://fablon'],
          ['Open Lorvik', 'tamberlyx://lorvik'],
          ['DevTools (F12)', 'tamberlyx://code'],
          ['Fablon Preview', 'tamberlyx://fablon/preview/demo'],
        ],
      },
      {
        label: 'Workspace 2 · Content & Social',
        primary: 'Maestrel Kestrum',
        actions: [
          ['Maestrel Kestrum', 'tamberlyx://maestrel'],
          ['Content Board', 'tamberlyx://maestrel/content-board'],
          ['Social Bridge', 'tamberlyx://social/connect'],
        ],
      },
      {
        label: 'Workspace 3 · Ecosystem Kestrum',
        primary: 'Community',
        actions: [
          ['Community', 'tbx://community'],
          ['Marketplace', 'tbx://market'],
          ['Settings', 'tamberlyx://settings'],
        ],
      },
    ]);
  });

  it('toggles the creative studio without navigating', () => {
    const { panels, navigate } = show();
    const studio = screen.getByRole('button', { name: 'Creative Studio V2' });
    fireEvent.click(studio);
    expect(panels.getState().creativePanelOpen).toBe(true);
    fireEvent.click(studio);
    expect(panels.getState().creativePanelOpen).toBe(false);
    expect(navigate).not.toHaveBeenCalled();
  });
});
