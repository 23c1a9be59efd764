// The page's elements, looked up once; a missing one is a packaging fault and stops the start.

export interface ConsoleElements {
  product: HTMLElement;
  pairState: HTMLElement;
  platform: HTMLSelectElement;
  accountWindow: HTMLSelectElement;
  accounts: HTMLUListElement;
  jobs: HTMLUListElement;
  run: HTMLButtonElement;
  status: HTMLElement;
  buttons: Record<ButtonId, HTMLButtonElement>;
}

export const BUTTON_IDS = ['open-maestrel', 'pair', 'plan', 'board', 'open-platform', 'connect', 'refresh', 'run'] as const;
export type ButtonId = (typeof BUTTON_IDS)[number];

function byId<T extends HTMLElement>(doc: Document, id: string, kind: new () => T): T {
  const found = doc.getElementById(id);
  if (!(found instanceof kind)) throw new Error(`The console page has no ${id} element.`);
  return found;
}

export function findElements(doc: Document): ConsoleElements {
  const view = doc.defaultView;
  if (!view) throw new Error('The console page has no window.');
  const buttons = Object.fromEntries(BUTTON_IDS.map((id) => [id, byId(doc, id, view.HTMLButtonElement)])) as Record<
    ButtonId,
    HTMLButtonElement
  >;
  return {
    product: byId(doc, 'product', view.HTMLElement),
    pairState: byId(doc, 'pair-state', view.HTMLElement),
    platform: byId(doc, 'platform', view.HTMLSelectElement),
    accountWindow: byId(doc, 'account-window', view.HTMLSelectElement),
    accounts: byId(doc, 'accounts', view.HTMLUListElement),
    jobs: byId(doc, 'jobs', view.HTMLUListElement),
    run: buttons.run,
    status: byId(doc, 'status', view.HTMLElement),
    buttons,
  };
}
