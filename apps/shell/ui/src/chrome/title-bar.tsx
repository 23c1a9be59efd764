import { LOGO_URL } from '../brand';
import { isShell } from '../shell/bridge';
import { type WindowAction, performWindowAction, startWindowDrag } from '../shell/window';
import { TabStrip } from './tab-strip';

const PRIMARY_BUTTON = 0;

const WINDOW_BUTTONS: ReadonlyArray<{ action: WindowAction; label: string; glyph: string }> = [
  { action: 'minimize', label: 'Minimize', glyph: '─' },
  { action: 'maximize', label: 'Maximize', glyph: '□' },
  { action: 'close', label: 'Close', glyph: '×' },
];

function startDrag(event: MouseEvent): void {
  if (event.button !== PRIMARY_BUTTON || !isShell()) return;
  // Keeps the press from selecting text or dragging the logo image while the window moves.
  event.preventDefault();
  startWindowDrag().catch((reason: unknown) => console.warn('Could not start moving the window:', reason));
}

function WindowButtons() {
  return (
    <div class="window-buttons">
      {WINDOW_BUTTONS.map(({ action, label, glyph }) => (
        <button
          key={action}
          type="button"
          class={`window-button window-button--${action}`}
          aria-label={label}
          title={label}
          // A press on a button must never become a window move.
          onMouseDown={(event) => event.stopPropagation()}
          onClick={() => {
            performWindowAction(action).catch((reason: unknown) => console.error(`Window action "${action}" failed:`, reason));
          }}
        >
          {glyph}
        </button>
      ))}
    </div>
  );
}

export function TitleBar() {
  return (
    <header class="title-bar">
      <div class="title-bar__drag title-bar__drag--lead" onMouseDown={startDrag} />
      <img
        class="title-bar__logo"
        src={LOGO_URL}
        alt="Orlaya Browser"
        width={22}
        height={22}
        draggable={false}
        onMouseDown={startDrag}
      />
      {/* The tab strip takes the row; what its tabs leave empty moves the window like the drag areas. */}
      <div
        class="title-bar__tabs"
        onMouseDown={(event) => {
          if (event.target === event.currentTarget) startDrag(event);
        }}
      >
        <TabStrip onEmptyPress={startDrag} />
      </div>
      <div class="title-bar__drag title-bar__drag--fill" onMouseDown={startDrag} />
      {isShell() && <WindowButtons />}
    </header>
  );
}
