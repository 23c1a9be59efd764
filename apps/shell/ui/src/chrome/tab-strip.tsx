import { useSelect, useStores } from '../state/stores-context';

function report(action: string) {
  return (reason: unknown) => console.error(`[tabs] ${action} failed:`, reason);
}

export function TabStrip() {
  const { chrome } = useStores();
  const tabs = useSelect(chrome, (s) => s.tabs);
  const actions = chrome.getState();
  return (
    <div class="tab-strip" role="tablist" aria-label="Tabs">
      {tabs.map((tab) => (
        <div
          key={tab.id}
          role="tab"
          tabIndex={0}
          aria-selected={tab.active}
          class={tab.active ? 'tab tab--active' : 'tab'}
          data-tab-id={tab.id}
          title={tab.title}
          onClick={() => actions.selectTab(tab.id)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && event.target === event.currentTarget) actions.selectTab(tab.id);
          }}
        >
          <span class="tab__title">{tab.title}</span>
          <button
            type="button"
            class="tab__close"
            aria-label={`Close ${tab.title}`}
            onClick={(event) => {
              // Closing must not also select the tab being closed.
              event.stopPropagation();
              actions.closeTab(tab.id).catch(report('close'));
            }}
            onKeyDown={(event) => {
              if (event.key !== 'Enter') return;
              event.preventDefault();
              event.stopPropagation();
              actions.closeTab(tab.id).catch(report('close'));
            }}
          >
            ×
          </button>
        </div>
      ))}
      <button type="button" class="tab-strip__add" title="New tab" aria-label="New tab" onClick={() => actions.addTab().catch(report('add'))}>
        +
      </button>
    </div>
  );
}
