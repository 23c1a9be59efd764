import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createChromeStore } from '../state/chrome-store';
import { createPanelStore } from '../state/panel-store';
import { StoresContext } from '../state/stores-context';
import { TabStrip } from './tab-strip';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

async function strip(count: number) {
  const chrome = createChromeStore();
  await chrome.getState().init();
  for (let i = 1; i < count; i += 1) await chrome.getState().addTab();
  render(
    <StoresContext.Provider value={{ chrome, panels: createPanelStore() }}>
      <TabStrip />
    </StoresContext.Provider>,
  );
  return chrome;
}

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.restoreAllMocks();
});

/** The title-bar room the strip measures, in pixels; "+" and the drag room take 80 of it. */
function roomOf(width: number) {
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
    return this.classList.contains('tab-strip') ? width : 0;
  });
}

const widths = () => screen.getAllByRole('tab').map((t) => t.style.width);

describe('tab strip', () => {
  it('shows one tab per tab in order, the active one selected, and "+" adds one', async () => {
    const chrome = await strip(2);
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['Orlaya×', 'New Tab×']);
    expect(screen.getAllByRole('tab').map((t) => t.getAttribute('aria-selected'))).toEqual(['false', 'true']);
    fireEvent.click(screen.getByTitle('New tab'));
    await settle();
    expect(chrome.getState().tabs).toHaveLength(3);
    expect(screen.getAllByRole('tab')).toHaveLength(3);
  });

  it('clicking a tab selects it', async () => {
    const chrome = await strip(2);
    fireEvent.click(screen.getByText('Orlaya'));
    expect(chrome.getState().activeTabId).toBe(chrome.getState().tabs[0]!.id);
  });

  it.each([
    ['click', (el: Element) => fireEvent.click(el)],
    ['Enter', (el: Element) => fireEvent.keyDown(el, { key: 'Enter' })],
  ])('"×" by %s closes that tab without selecting it', async (_name, press) => {
    const chrome = await strip(3);
    const [first, , last] = chrome.getState().tabs;
    press(screen.getByRole('button', { name: 'Close Orlaya' }));
    await settle();
    expect(chrome.getState().tabs.map((t) => t.id)).not.toContain(first!.id);
    expect(chrome.getState().activeTabId).toBe(last!.id);
  });

  it('a middle click on a tab closes it, not the tab the press started on', async () => {
    const chrome = await strip(3);
    const [first, second] = screen.getAllByRole('tab');
    fireEvent.mouseDown(first!, { button: 1 });
    fireEvent.mouseUp(second!, { button: 1 });
    await settle();
    expect(chrome.getState().tabs).toHaveLength(3);
    fireEvent.mouseDown(first!, { button: 1 });
    fireEvent.mouseUp(first!, { button: 1 });
    await settle();
    expect(chrome.getState().tabs.map((t) => t.title)).toEqual(['New Tab', 'New Tab']);
  });

  it('"+" opens a new tab with the address field asked to take the keyboard', async () => {
    const chrome = await strip(1);
    fireEvent.click(screen.getByTitle('New tab'));
    await settle();
    expect(chrome.getState().addressFocusRequests).toBe(1);
  });
});

describe('tab icons', () => {
  it('shows a tab\'s icon, and drops it when it cannot be drawn', async () => {
    const chrome = await strip(2);
    const icon = 'data:image/png;base64,iVBORw0KGgo=';
    const id = chrome.getState().tabs[0]!.id;
    chrome.setState((s) => ({ tabs: s.tabs.map((t) => (t.id === id ? { ...t, kind: 'web', url: 'https://site.example/', icon } : t)) }));
    await settle();
    const img = document.querySelector(`[data-tab-id="${id}"] img.tab__icon`) as HTMLImageElement;
    expect(img.getAttribute('src')).toBe(icon);
    fireEvent.error(img);
    await settle();
    expect(chrome.getState().tabs[0]!.icon).toBeUndefined();
    expect(document.querySelector('img.tab__icon')).toBeNull();
  });
});

describe('tab strip sizing', () => {
  it('lays a few tabs out at their widest in the room it measured before its first paint', async () => {
    roomOf(1080);
    await strip(4);
    expect(widths()).toEqual(['220px', '220px', '220px', '220px']);
    expect((document.querySelector('.tab-strip__tabs') as HTMLElement).style.width).toBe(`${4 * 220 + 3 * 2}px`);
  });

  it('with more tabs than fit, they stay at the minimum, the strip scrolls to the active one and "+" stays outside it', async () => {
    roomOf(580);
    const chrome = await strip(20);
    const scroller = document.querySelector('.tab-strip__tabs') as HTMLElement;
    expect(new Set(widths())).toEqual(new Set(['96px']));
    expect(scroller.style.width).toBe('500px');
    expect(scroller.scrollLeft).toBe(19 * 98 + 96 - 500);
    expect(scroller.contains(screen.getByTitle('New tab'))).toBe(false);
    chrome.getState().selectTab(chrome.getState().tabs[0]!.id);
    await settle();
    expect(scroller.scrollLeft).toBe(0);
  });
});
