import { describe, expect, it } from 'vitest';
import { shortcutFor } from './shortcuts';

const press = (key: string, mods: { ctrl?: boolean; meta?: boolean; shift?: boolean } = { ctrl: true }) => ({
  key,
  ctrlKey: mods.ctrl ?? false,
  metaKey: mods.meta ?? false,
  shiftKey: mods.shift ?? false,
});

describe('keyboard shortcuts', () => {
  it.each([
    ['Ctrl+t', press('t'), 'addTab'],
    ['Cmd+t', press('t', { meta: true }), 'addTab'],
    ['Ctrl+w', press('w'), 'closeTab'],
    ['Ctrl+Shift+T', press('T', { ctrl: true, shift: true }), 'reopenClosedTab'],
    ['Ctrl+r', press('r'), 'reload'],
    ['Ctrl+f', press('f'), 'toggleFind'],
    ['Ctrl+Shift+A', press('A', { ctrl: true, shift: true }), 'togglePageAssistant'],
    ['Ctrl+l', press('l'), 'focusAddress'],
    ['F12', press('F12', {}), 'toggleTerminalDrawer'],
    ['plain t', press('t', {}), null],
    ['Ctrl+Shift+W', press('W', { ctrl: true, shift: true }), null],
    ['Ctrl+x', press('x'), null],
  ])('%s', (_name, event, expected) => {
    expect(shortcutFor(event)).toBe(expected);
  });
});
