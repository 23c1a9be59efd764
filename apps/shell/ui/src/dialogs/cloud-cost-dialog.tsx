import { type DialogButton, costDialogView, formatBytes } from '../assistant/cloud-cost';
import { openWithoutOpener } from '../shell/window';
import { useSelect, useStores } from '../state/stores-context';

/** The confirmation every paid cloud request waits for; nothing is sent before "Proceed". */
export function CloudCostDialog() {
  const { panels } = useStores();
  const prompt = useSelect(panels, (s) => s.cloudCostPrompt);
  if (prompt === null) return null;
  const view = costDialogView(prompt);
  const choose = (button: DialogButton) => {
    if (button.action === 'top-up') {
      openWithoutOpener(prompt.creditsUrl);
      prompt.resolve('cancel');
    } else {
      prompt.resolve(button.action);
    }
  };
  return (
    <div class="dialog-backdrop">
      <div class="dialog cost-dialog" role="dialog" aria-modal="true" aria-labelledby="cost-dialog-heading">
        <h2 id="cost-dialog-heading">{view.heading}</h2>
        <p>{view.line}</p>
        <dl class="cost-dialog__figures">
          {view.rows.map((row) => (
            <div key={row.label} class="cost-dialog__figure">
              <dt>{row.label}</dt>
              <dd>{row.value}</dd>
            </div>
          ))}
        </dl>
        {view.warning !== null && (
          <p class="cost-dialog__warning" role="alert">
            {view.warning}
          </p>
        )}
        {view.outgoing !== null && (
          <details class="cost-dialog__outgoing">
            <summary>What will be sent</summary>
            {view.outgoing.parts.map((part) => (
              <section key={part.label} class="cost-dialog__part">
                <h3>
                  {part.label} <span class="cost-dialog__bytes">{formatBytes(part.bytes)}</span>
                </h3>
                {part.text === '' ? <p class="cost-dialog__empty">Nothing</p> : <pre>{part.text}</pre>}
              </section>
            ))}
            <p class="cost-dialog__total">Request body: {formatBytes(view.outgoing.bodyBytes)}</p>
          </details>
        )}
        <div class="dialog__buttons">
          {view.buttons.map((button) => (
            <button
              key={button.label}
              type="button"
              class={`dialog__button${button.action === 'proceed' || button.action === 'top-up' ? ' dialog__button--primary' : ''}`}
              onClick={() => choose(button)}
            >
              {button.label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
