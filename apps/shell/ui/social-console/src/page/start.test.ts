import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { JsonObject, TabInfo } from '../extension/api';
import { loadConsolePage } from '../testing/console-document';
import { FakeSocialHost } from '../testing/fake-host';
import { PAIRING_PAGE } from './buttons';
import { BASE } from './destinations';
import { type RunningConsole, startConsole } from './start';
import type { ConsoleWorker, WorkerContext } from './worker-seam';

const byId = <T extends HTMLElement = HTMLElement>(id: string): T => document.getElementById(id) as T;
const texts = (id: string): string[] => [...byId(id).querySelectorAll('li')].map((item) => item.textContent ?? '');
const status = (): [string | null, string | null] => [byId('status').textContent, byId('status').getAttribute('role')];

/** A worker that records what the page asked of it. */
function recordingWorker(): { calls: string[]; tabs: TabInfo[]; context?: WorkerContext; make: (c: WorkerContext) => ConsoleWorker } {
  const record: { calls: string[]; tabs: TabInfo[]; context?: WorkerContext; make: (c: WorkerContext) => ConsoleWorker } = {
    calls: [],
    tabs: [],
    make: (context) => {
      record.context = context;
      return {
        init: async () => void record.calls.push('init'),
        poll: async () => void record.calls.push('poll'),
        onAlarm: (event) => void record.calls.push(`alarm ${event.name}`),
        pair: async (tab) => {
          record.tabs.push(tab);
          return { message: 'Paired with Maestrel.' };
        },
        connect: async (tab) => {
          record.tabs.push(tab);
        },
      };
    },
  };
  return record;
}

let running: RunningConsole | undefined;

async function open(host: FakeSocialHost, worker = recordingWorker()): Promise<RunningConsole> {
  running = await startConsole({ host: host.invoke, doc: document, pageUrl: 'orlaya://localhost/social/index.html', makeWorker: worker.make });
  return running;
}

/** Clicks a button and waits for its work and the refresh after it. */
async function click(host: FakeSocialHost, id: string): Promise<void> {
  const reads = host.actions('storage_get').length;
  byId(id).click();
  expect(status()[0]).toBe('Working…');
  await vi.waitFor(() => {
    expect(status()[0]).not.toBe('Working…');
    expect(host.actions('storage_get').length).toBeGreaterThan(reads + (id === 'refresh' ? 1 : 0));
  });
  // The refresh lists the tabs after it read the state.
  const last = (action: string): number => host.calls.map((call) => call.action).lastIndexOf(action);
  await vi.waitFor(() => expect(last('tabs_list')).toBeGreaterThan(last('storage_get')));
}

const paired: JsonObject = { pairing: { device_id: 'd1', token: 't1' } };

beforeEach(() => {
  loadConsolePage();
});
afterEach(() => {
  running?.stop();
  running = undefined;
  vi.useRealTimers();
});

describe('the console page at start', () => {
  it('on this system shows the platform message, Not paired, a disabled run, and sends no poll', async () => {
    const host = new FakeSocialHost({ state: paired });
    const worker = recordingWorker();
    await open(host, worker);
    expect(status()).toEqual(['Native publishing requires the Windows build. Use Maestrel with Corvane on this system.', 'status']);
    expect(byId('product').textContent).toBe('Orlaya Browser 0.1.23');
    expect(byId('pair-state').textContent).toBe('Paired with Maestrel');
    expect(byId<HTMLButtonElement>('run').disabled).toBe(true);
    expect(worker.calls).toEqual([]);
    expect(host.actions('http')).toEqual([]);
    expect(host.calls[0]!.action).toBe('info');
  });

  it('where supported, starts the heartbeat and polls once, and tells how to begin', async () => {
    const host = new FakeSocialHost({ info: { supported: true, platform: 'windows' } });
    const worker = recordingWorker();
    await open(host, worker);
    expect(worker.calls).toEqual(['init', 'poll']);
    expect(status()[0]).toBe('Open Maestrel, sign in and pair this app. Then connect each social account.');
    expect(byId('pair-state').textContent).toBe('Not paired');
    expect(byId<HTMLButtonElement>('run').disabled).toBe(true);
    expect(await worker.context!.chrome.runtime.getPlatformInfo()).toEqual({ os: 'win' });
  });

  it('shows a failing info as an alert', async () => {
    const host = new FakeSocialHost();
    host.fail('info', 'Only the packaged social console can use the local publisher.');
    await expect(open(host)).rejects.toThrow();
    expect(status()).toEqual(['Only the packaged social console can use the local publisher.', 'alert']);
  });
});

describe('refresh', () => {
  it('draws accounts, jobs with receipts only for https, and the account windows', async () => {
    const host = new FakeSocialHost({
      info: { supported: true },
      state: {
        ...paired,
        bindings: {
          a1: { platform: 'twitter', tabId: 1, account_id: 'a1', identity: '@ada', display_name: 'Ada L.' },
          a2: { platform: 'tiktok', tabId: 2, account_id: 'a2', identity: '@bob', display_name: '' },
        },
        activePublication: { job: { id: 'j0', platform: 'instagram' }, phase: 'composer' },
        publicationHistory: [
          { id: 'j1', platform: 'twitter', status: 'published', post_url: 'https://x.com/ada/status/1' },
          { id: 'j2', status: 'failed', post_url: 'http://x.com/ada/status/2' },
          { id: 'j3', platform: 'tiktok', status: 'published', post_url: 'javascript:alert(1)' },
          ...Array.from({ length: 8 }, (_, index) => ({ id: `old${index}`, platform: 'youtube', status: 'published' })),
        ],
      },
    });
    const x = host.openTab('https://x.com/home?lang=en');
    const tiktok = host.openTab('https://www.tiktok.com/@bob');
    await open(host);

    expect(texts('accounts')).toEqual(['twitter: Ada L. (@ada)', 'tiktok: @bob (@bob)']);
    const jobs = texts('jobs');
    expect(jobs).toHaveLength(9);
    expect(jobs.slice(0, 4)).toEqual([
      'instagram · composer',
      'twitter · published View receipt',
      'Publication · failed',
      'tiktok · published',
    ]);
    expect(byId('jobs').querySelectorAll('a')).toHaveLength(1);
    expect(byId<HTMLButtonElement>('run').disabled).toBe(false);

    const select = byId<HTMLSelectElement>('account-window');
    expect([...select.options].map((option) => [option.value, option.textContent])).toEqual([
      [String(x.id), 'x.com/home'],
      [String(tiktok.id), 'www.tiktok.com/@bob'],
    ]);
    select.value = String(tiktok.id);
    host.closeTab(x.id);
    await click(host, 'refresh');
    expect([...select.options].map((option) => option.value)).toEqual([String(tiktok.id)]);
    expect(select.value).toBe(String(tiktok.id));
  });

  it('opens a receipt as a social tab instead of navigating the console', async () => {
    const host = new FakeSocialHost({
      state: { publicationHistory: [{ platform: 'twitter', status: 'published', post_url: 'https://x.com/ada/status/1' }] },
    });
    await open(host);
    const link = byId('jobs').querySelector('a')!;
    const clicked = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(clicked);
    expect(clicked.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(host.actions('tabs_create')).toHaveLength(1));
    expect(host.actions('tabs_create')[0]!.data).toEqual({ url: 'https://x.com/ada/status/1', active: true });
  });

  it('keeps refreshing every 3 seconds and swallows its failures', async () => {
    vi.useFakeTimers();
    const host = new FakeSocialHost();
    await open(host);
    const lists = host.actions('tabs_list').length;
    host.openTab('https://www.instagram.com/');
    await vi.advanceTimersByTimeAsync(3_000);
    expect(host.actions('tabs_list').length).toBe(lists + 1);
    expect(byId<HTMLSelectElement>('account-window').options).toHaveLength(1);
    host.fail('storage_get', 'Invalid device state.');
    await vi.advanceTimersByTimeAsync(6_000);
    expect(host.actions('storage_get').length).toBe(lists + 3);
    expect(status()[1]).toBe('status');
  });
});

describe('the buttons', () => {
  it.each([
    ['open-maestrel', `${BASE}/social-connections`],
    ['plan', `${BASE}/agentic-autopilot`],
    ['board', `${BASE}/content-board`],
  ])('%s opens %s as an active social tab', async (id, url) => {
    const host = new FakeSocialHost();
    await open(host);
    await click(host, id);
    expect(host.actions('tabs_create').map((call) => call.data)).toEqual([{ url, active: true }]);
    expect(status()).toEqual(['Done.', 'status']);
  });

  it.each([
    ['instagram', 'https://www.instagram.com/'],
    ['facebook', 'https://www.facebook.com/'],
    ['twitter', 'https://x.com/home'],
    ['youtube', 'https://www.youtube.com/'],
    ['tiktok', 'https://www.tiktok.com/'],
  ])('open-platform with %s opens %s', async (platform, url) => {
    const host = new FakeSocialHost();
    await open(host);
    byId<HTMLSelectElement>('platform').value = platform;
    await click(host, 'open-platform');
    expect(host.actions('tabs_create').map((call) => call.data)).toEqual([{ url, active: true }]);
  });

  it('pair without a planning-service tab fails with an alert; with one it hands the tab to the worker', async () => {
    const host = new FakeSocialHost();
    const worker = recordingWorker();
    host.openTab(`${PAIRING_PAGE}/other`);
    host.openTab(`${BASE}/`);
    await open(host, worker);
    await click(host, 'pair');
    expect(status()).toEqual(['Open Maestrel here and sign in on Social connections first.', 'alert']);
    expect(worker.tabs).toEqual([]);

    const tab = host.openTab(PAIRING_PAGE);
    await click(host, 'pair');
    expect(status()).toEqual(['Paired with Maestrel.', 'status']);
    expect(worker.tabs.map((seen) => seen.id)).toEqual([tab.id]);
  });

  it('connect hands the selected tab to the worker, and a closed one fails with the host text', async () => {
    const host = new FakeSocialHost();
    const worker = recordingWorker();
    host.openTab('https://x.com/home');
    const chosen = host.openTab('https://www.youtube.com/');
    await open(host, worker);
    byId<HTMLSelectElement>('account-window').value = String(chosen.id);
    await click(host, 'connect');
    expect(status()).toEqual(['Done.', 'status']);
    expect(worker.tabs.map((seen) => seen.url)).toEqual(['https://www.youtube.com/']);

    host.closeTab(chosen.id);
    await click(host, 'connect');
    expect(status()).toEqual(['The publication window was closed.', 'alert']);
  });

  it('run stays off without pairing; when paired and supported it switches the runner on and off', async () => {
    const host = new FakeSocialHost({ info: { supported: true }, state: paired });
    const worker = recordingWorker();
    const page = await open(host, worker);
    const run = byId<HTMLButtonElement>('run');
    expect(worker.calls).toEqual(['init', 'poll']);
    await click(host, 'run');
    expect([page.enabled, run.textContent, status()[0]]).toEqual([
      true,
      'Pause new jobs',
      'Approved scheduled jobs can run while this console and computer stay online.',
    ]);
    expect(worker.context!.page.enabled).toBe(true);
    expect(worker.calls).toEqual(['init', 'poll', 'init', 'poll']);
    await click(host, 'run');
    expect([page.enabled, run.textContent, status()[0]]).toEqual([
      false,
      'Run approved schedule',
      'New jobs paused. An active submission will finish reconciliation.',
    ]);
    expect(worker.calls).toHaveLength(4);

    await host.invoke('storage_remove', ['pairing']);
    await click(host, 'refresh');
    expect(run.disabled).toBe(true);
    expect(byId('pair-state').textContent).toBe('Not paired');
  });
});
