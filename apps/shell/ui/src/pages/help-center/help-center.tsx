import { planLabel } from '../../auth/identity';
import { useSelect, useStores } from '../../state/stores-context';
import { type PageAction, useOpenAddress } from '../open-action';
import {
  FIRST_JOURNEYS,
  KEYBOARD_SHORTCUTS,
  START_GUIDED_TIPS_EVENT,
  TOOLBAR_TERMS,
  type TextCard,
  WALLET_AND_PRIVACY,
  capabilityCards,
  handbookLinks,
  moreHelpLinks,
} from './help-content';

const HANDBOOKS = handbookLinks();
const MORE_HELP = moreHelpLinks();

function TextCards({ cards }: { cards: readonly TextCard[] }) {
  return (
    <div class="help__cards">
      {cards.map((card) => (
        <article key={card.title} class="help-card">
          {card.label !== undefined && <p class="help-card__label">{card.label}</p>}
          <h3>{card.title}</h3>
          <p>{card.text}</p>
        </article>
      ))}
    </div>
  );
}

function OpenButtons({ links, open }: { links: readonly PageAction[]; open: (address: string) => void }) {
  return (
    <>
      {links.map((link) => (
        <button key={link.address} type="button" class="page-button" onClick={() => open(link.address)}>
          {link.label}
        </button>
      ))}
    </>
  );
}

export function HelpCenter() {
  const { chrome } = useStores();
  const identity = useSelect(chrome, (s) => s.identity);
  const open = useOpenAddress('help');
  return (
    <section class="help" aria-label="Help Center">
      <header class="help__header">
        <p class="help__eyebrow">Orlaya Browser Help Center</p>
        <h1>What would you like to do?</h1>
        <p class="help__intro">
          Start with a goal. Orlaya connects browsing, AI, building, publishing, and the Tamberlyx ecosystem without hiding plan or wallet requirements.
        </p>
        <div class="help__buttons">
          <button type="button" class="page-button page-button--primary" onClick={() => window.dispatchEvent(new Event(START_GUIDED_TIPS_EVENT))}>
            Start the quick guide
          </button>
          <OpenButtons links={HANDBOOKS} open={open} />
        </div>
      </header>

      <h2>Four useful first journeys</h2>
      <TextCards cards={FIRST_JOURNEYS} />

      <h2>Your access: {planLabel(identity)}</h2>
      <p class="help__note">
        “Available” means the signed account token contains the required capability. Cloud execution may still require sufficient purchased or plan wallet
        credit.
      </p>
      <div class="help__cards help__cards--capabilities">
        {capabilityCards(identity).map((card) => (
          <article key={card.capability} class="help-card capability-card" data-capability={card.capability}>
            <div class="capability-card__head">
              <h3>{card.title}</h3>
              <span class={card.badge === 'Available' ? 'badge badge--live' : 'badge'}>{card.badge}</span>
            </div>
            <p>{card.description}</p>
            <dl>
              <dt>Access</dt>
              <dd>{card.access}</dd>
              <dt>Use case</dt>
              <dd>{card.useCase}</dd>
            </dl>
          </article>
        ))}
      </div>

      <div class="help__columns">
        <div>
          <h2>What the toolbar means</h2>
          <ul class="help__list">
            {TOOLBAR_TERMS.map(([term, meaning]) => (
              <li key={term}>
                <strong>{term}</strong>
                {meaning}
              </li>
            ))}
          </ul>
        </div>
        <div>
          <h2>Keyboard shortcuts</h2>
          <dl class="help__shortcuts">
            {KEYBOARD_SHORTCUTS.map(([keys, action]) => (
              <div key={keys}>
                <dt>
                  <kbd>{keys}</kbd>
                </dt>
                <dd>{action}</dd>
              </div>
            ))}
          </dl>
        </div>
      </div>

      <h2>Wallet and privacy in plain language</h2>
      <TextCards cards={WALLET_AND_PRIVACY} />

      <h2>Need more?</h2>
      <div class="help__buttons">
        <OpenButtons links={MORE_HELP} open={open} />
      </div>
    </section>
  );
}
