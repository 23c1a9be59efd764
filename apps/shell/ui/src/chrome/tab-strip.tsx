import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useSelect, useStores } from '../state/stores-context';
import { layoutTabStrip, revealTab } from './tab-strip-layout';

const MIDDLE_BUTTON = 1;

/** "+" with its margin, and room left for moving the window by the title bar. */
const BESIDE_TABS = 32 + 48;

function report(action: string) {
  return (reason: unknown) => console.error(`[tabs] ${action} failed:`, reason);
}

/** The width the tabs may take: measured before the first paint and again whenever the row resizes. */
function useAvailableWidth(area: { current: HTMLElement | null }): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const element = area.current;
    if (element === null) return;
    const measure = () => setWidth(Math.max(0, element.clientWidth - BESIDE_TABS));
    measure();
    const resizes = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    resizes?.observe(element);
    return () => resizes?.disconnect();
  }, [area]);
  return width;
}

/**
 * The tabs share the row until each is at its minimum width, then scroll;
 * "+" sits outside the scrolling part so it is always at hand.
 */
export function TabStrip({ onEmptyPress }: { onEmptyPress?: (event: MouseEvent) => void }) {
  const { chrome } = useStores();
  const tabs = useSelect(chrome, (s) => s.tabs);
  const actions = chrome.getState();
  const area = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const middlePressed = useRef<string | null>(null);
  const available = useAvailableWidth(area);
  const layout = useMemo(() => layoutTabStrip(tabs.length, available), [tabs.length, available]);
  const activeIndex = tabs.findIndex((t) => t.active);

  useLayoutEffect(() => {
    const element = scroller.current;
    if (element !== null) element.scrollLeft = revealTab(activeIndex, layout, element.scrollLeft);
  }, [activeIndex, layout]);

  const close = (id: string) => actions.closeTab(id).catch(report('close'));

  return (
    <div
      class="tab-strip"
      ref={area}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onEmptyPress?.(event);
      }}
    >
      <div
        class="tab-strip__tabs"
        role="tablist"
        aria-label="Tabs"
        ref={scroller}
        style={{ width: `${layout.stripWidth}px` }}
        onWheel={(event) => {
          // A plain mouse wheel only scrolls vertically; the strip scrolls sideways.
          if (!layout.scrolls || event.deltaX !== 0) return;
          event.preventDefault();
          event.currentTarget.scrollLeft += event.deltaY;
        }}
      >
        {tabs.map((tab) => (
          <div
            key={tab.id}
            role="tab"
            tabIndex={0}
            aria-selected={tab.active}
            class={tab.active ? 'tab tab--active' : 'tab'}
            data-tab-id={tab.id}
            title={tab.title}
            style={{ width: `${layout.tabWidth}px` }}
            onClick={() => actions.selectTab(tab.id)}
            onMouseDown={(event) => {
              if (event.button !== MIDDLE_BUTTON) return;
              // No paste or autoscroll: the middle button closes tabs here.
              event.preventDefault();
              middlePressed.current = tab.id;
            }}
            onMouseUp={(event) => {
              if (event.button !== MIDDLE_BUTTON) return;
              const pressed = middlePressed.current;
              middlePressed.current = null;
              if (pressed === tab.id) close(tab.id);
            }}
            onKeyDown={(event) => {
              if (event.key === 'Enter' && event.target === event.currentTarget) actions.selectTab(tab.id);
            }}
          >
            {tab.icon !== undefined && (
              <img
                class="tab__icon"
                src={tab.icon}
                alt=""
                width={16}
                height={16}
                draggable={false}
                onError={() => actions.tabIconBroken(tab.id, tab.icon!)}
              />
            )}
            <span class="tab__title">{tab.title}</span>
            <button
              type="button"
              class="tab__close"
              aria-label={`Close ${tab.title}`}
              onClick={(event) => {
                // Closing must not also select the tab being closed.
                event.stopPropagation();
                close(tab.id);
              }}
              onKeyDown={(event) => {
                if (event.key !== 'Enter') return;
                event.preventDefault();
                event.stopPropagation();
                close(tab.id);
              }}
            >
              ×
            </button>
          </div>
        ))}
      </div>
      <button type="button" class="tab-strip__add" title="New tab" aria-label="New tab" onClick={() => actions.openNewTab().catch(report('add'))}>
        +
      </button>
    </div>
  );
}
