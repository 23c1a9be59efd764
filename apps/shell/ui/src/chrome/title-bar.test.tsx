import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type FakeHandler, installFakeBridge, removeFakeBridge } from '../shell/fake-bridge';
import { createChromeStore } from '../state/chrome-store';
import { createPanelStore } from '../state/panel-store';
import { StoresContext } from '../state/stores-context';
import { TitleBar } from './title-bar';

function StoredTitleBar() {
  return (
    <StoresContext.Provider value={{ chrome: createChromeStore(), panels: createPanelStore() }}>
      <TitleBar />
    </StoresContext.Provider>
  );
}

const answer: FakeHandler = () => null;
const refuse: FakeHandler = () => {
  throw 'Main window not found';
};

function shellWithChromeCommand(chromeCommand: FakeHandler) {
  return installFakeBridge({
    window_chrome_action: chromeCommand,
    'shell.window_start_drag': answer,
    'shell.window_minimize': answer,
    'shell.window_toggle_maximize': answer,
    'shell.window_close': answer,
  });
}

/** Lets the promise chains started by an event handler run to completion. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const dragTargets = {
  'lead drag area': () => document.querySelector('.title-bar__drag--lead'),
  'fill drag area': () => document.querySelector('.title-bar__drag--fill'),
  logo: () => screen.getByAltText('Orlaya Browser'),
};

const buttons = [
  { label: 'Minimize', glyph: '─', action: 'minimize', fallback: 'shell.window_minimize' },
  { label: 'Maximize', glyph: '□', action: 'maximize', fallback: 'shell.window_toggle_maximize' },
  { label: 'Close', glyph: '×', action: 'close', fallback: 'shell.window_close' },
];

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
});

describe('TitleBar outside the shell', () => {
  it('shows the logo but no window buttons, and a press on a drag area does nothing', () => {
    render(<StoredTitleBar />);
    expect(screen.getByAltText('Orlaya Browser').getAttribute('src')).toMatch(/^data:image\/svg\+xml/);
    expect([...document.querySelectorAll('.window-button')]).toEqual([]);
    const pressed = fireEvent.mouseDown(dragTargets['fill drag area']()!, { button: 0 });
    // Not in the shell, the press keeps its default behaviour.
    expect(pressed).toBe(true);
  });
});

describe('TitleBar window buttons', () => {
  it('are minimize, maximize and close, in that order, labelled and titled', () => {
    shellWithChromeCommand(answer);
    render(<StoredTitleBar />);
    expect(
      [...document.querySelectorAll<HTMLElement>('.window-button')].map((b) => [b.textContent, b.getAttribute('aria-label'), b.getAttribute('title')]),
    ).toEqual(buttons.map(({ glyph, label }) => [glyph, label, label]));
  });

  it.each(buttons)('$label sends window_chrome_action "$action"', async ({ label, action }) => {
    const bridge = shellWithChromeCommand(answer);
    render(<StoredTitleBar />);
    fireEvent.click(screen.getByRole('button', { name: label }));
    await settle();
    expect(bridge.calls).toEqual([{ name: 'window_chrome_action', args: { action } }]);
  });

  it.each(buttons)('$label falls back to $fallback when the command fails', async ({ label, action, fallback }) => {
    const bridge = shellWithChromeCommand(refuse);
    render(<StoredTitleBar />);
    fireEvent.click(screen.getByRole('button', { name: label }));
    await settle();
    expect(bridge.calls).toEqual([
      { name: 'window_chrome_action', args: { action } },
      { name: fallback, args: undefined },
    ]);
  });

  it('does not leave a rejected promise behind when the fallback fails too', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    installFakeBridge({ window_chrome_action: refuse });
    render(<StoredTitleBar />);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await settle();
    expect(error).toHaveBeenCalledOnce();
  });
});

describe('TitleBar window move', () => {
  const dragCalls = (bridge: ReturnType<typeof installFakeBridge>) =>
    bridge.calls.filter((call) => call.name === 'shell.window_start_drag');

  it.each(Object.keys(dragTargets) as Array<keyof typeof dragTargets>)(
    'starts on a primary-button press on the %s, and not on other buttons',
    async (target) => {
      const bridge = shellWithChromeCommand(answer);
      render(<StoredTitleBar />);
      const element = dragTargets[target]()!;
      fireEvent.mouseDown(element, { button: 1 });
      fireEvent.mouseDown(element, { button: 2 });
      await settle();
      expect(dragCalls(bridge)).toEqual([]);
      fireEvent.mouseDown(element, { button: 0 });
      await settle();
      expect(dragCalls(bridge)).toEqual([{ name: 'shell.window_start_drag', args: undefined }]);
    },
  );

  it('never starts from a press on a window button, even inside a listening row', async () => {
    const bridge = shellWithChromeCommand(answer);
    const rowPress = vi.fn();
    render(
      <div onMouseDown={rowPress}>
        <StoredTitleBar />
      </div>,
    );
    for (const { label } of buttons) fireEvent.mouseDown(screen.getByRole('button', { name: label }), { button: 0 });
    await settle();
    expect(dragCalls(bridge)).toEqual([]);
    expect(rowPress).not.toHaveBeenCalled();
  });
});
