import { LOGO_URL } from '../../brand';
import { useStores } from '../../state/stores-context';
import { useOpenAddress } from '../open-action';
import { WORKSPACES, quickOpenLinks } from './new-tab-content';

const QUICK_OPEN = quickOpenLinks();

export function NewTabPage() {
  const { panels } = useStores();
  const open = useOpenAddress('new tab');
  return (
    <section class="new-tab" aria-label="New Tab">
      <img class="new-tab__logo" src={LOGO_URL} alt="" width={80} height={80} />
      <h1>Orlaya Browser</h1>
      <p class="new-tab__line">Build. Publish. Automate. — One workspace for the Tamberlyx ecosystem</p>
      <div class="new-tab__workspaces">
        {WORKSPACES.map((w) => (
          <article key={w.id} class={`workspace-card workspace-card--${w.id}`} data-workspace={w.id}>
            <p class="workspace-card__label">{w.label}</p>
            <h2>{w.title}</h2>
            <p class="workspace-card__text">{w.description}</p>
            <div class="workspace-card__actions">
              {w.actions.map((action, index) => (
                <button
                  key={action.address}
                  type="button"
                  class={index === 0 ? 'page-button page-button--primary' : 'page-button'}
                  onClick={() => open(action.address)}
                >
                  {action.label}
                </button>
              ))}
            </div>
          </article>
        ))}
      </div>
      <h2 class="new-tab__quick-heading">Quick open</h2>
      <nav class="new-tab__quick" aria-label="Quick open">
        <button type="button" class="page-button page-button--primary" onClick={() => panels.getState().toggleCreativePanel()}>
          Creative Studio V2
        </button>
        {QUICK_OPEN.map((link) => (
          <a
            key={link.address}
            class="new-tab__link"
            href={link.address}
            onClick={(event) => {
              // The chrome opens it in the active tab, not the engine.
              event.preventDefault();
              open(link.address);
            }}
          >
            {link.label}
          </a>
        ))}
      </nav>
    </section>
  );
}
