// What each button of the console does.
import type { ExtensionApi } from '../extension/api';
import { BASE, HOMES, isPlatform } from './destinations';
import type { ButtonId, ConsoleElements } from './elements';
import type { Work } from './status';
import type { ConsoleWorker } from './worker-seam';

export const PAIRING_PAGE = `${BASE}/social-connections`;

export interface ButtonContext {
  chrome: ExtensionApi;
  worker: ConsoleWorker;
  elements: ConsoleElements;
  refresh(): Promise<void>;
  /** Flips the runner switch and answers what the status line says about it. */
  toggleRun(): Promise<{ message: string }>;
}

export function buttonWork(context: ButtonContext): Record<ButtonId, Work> {
  const { chrome, worker, elements } = context;
  const open = async (url: string): Promise<void> => void (await chrome.tabs.create({ url, active: true }));
  return {
    'open-maestrel': () => open(PAIRING_PAGE),
    plan: () => open(`${BASE}/agentic-autopilot`),
    board: () => open(`${BASE}/content-board`),
    'open-platform': async () => {
      const platform = elements.platform.value;
      if (!isPlatform(platform)) throw new Error('Choose a platform first.');
      await open(HOMES[platform]);
    },
    pair: async () => {
      const tab = (await chrome.tabs.query({})).find((candidate) => candidate.url === PAIRING_PAGE);
      if (!tab) throw new Error('Open Maestrel here and sign in on Social connections first.');
      return worker.pair(tab);
    },
    connect: async () => worker.connect(await chrome.tabs.get(Number(elements.accountWindow.value))),
    refresh: () => context.refresh(),
    run: () => context.toggleRun(),
  };
}
