import { useEffect, useState } from 'preact/hooks';
import { useStores } from '../state/stores-context';
import { START_TIPS_EVENT, TIPS, type TipsState, initialTips, readTipsRecord, tipsStep, writeTipsRecord } from './guided-tips';

/**
 * The quick guide as a strip between the chrome and the pages; it takes room
 * in the layout, so the pages' area is shorter while it shows.
 */
export function GuidedTipsBanner({ storage = window.localStorage }: { storage?: Storage }) {
  const { chrome } = useStores();
  const [state, setState] = useState<TipsState>(() => initialTips(readTipsRecord(storage)));

  const apply = (input: 'next' | 'dismiss' | 'restart') =>
    setState((current) => {
      const step = tipsStep(current, input);
      if (step.record !== undefined) writeTipsRecord(storage, step.record);
      return step.state;
    });

  useEffect(() => {
    const restart = () => apply('restart');
    window.addEventListener(START_TIPS_EVENT, restart);
    return () => window.removeEventListener(START_TIPS_EVENT, restart);
  }, [storage]);

  if (!state.visible) return null;
  const tip = TIPS[state.index];
  if (tip === undefined) return null;
  const last = state.index === TIPS.length - 1;
  return (
    <section class="guided-tips" role="region" aria-live="polite" aria-label="Orlaya Browser guided tip">
      <span class="guided-tips__badge">Quick guide</span>
      <span class="guided-tips__position">
        {state.index + 1}/{TIPS.length}
      </span>
      <div class="guided-tips__body">
        <strong class="guided-tips__title">{tip.title}</strong>
        <span class="guided-tips__text">{tip.text}</span>
      </div>
      <div class="guided-tips__actions">
        <button type="button" class="nav-button" onClick={() => apply('dismiss')}>
          Dismiss
        </button>
        {tip.action !== undefined && (
          <button
            type="button"
            class="nav-button"
            onClick={() => chrome.getState().openTamberlyx(tip.action!.address).catch((reason: unknown) => console.error('[tips] opening failed:', reason))}
          >
            {tip.action.label}
          </button>
        )}
        <button type="button" class="nav-button guided-tips__next" onClick={() => apply('next')}>
          {last ? 'Done' : 'Next'}
        </button>
      </div>
    </section>
  );
}
