import { cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { type FakeAnswer, type RecordedRequest, fakeAgentService } from '../services/fake-agent-service';
import { installFakeBridge, removeFakeBridge } from '../shell/fake-bridge';
import { createChromeStore } from '../state/chrome-store';
import { createPanelStore } from '../state/panel-store';
import { StoresContext } from '../state/stores-context';
import { MaestrelPanel } from './maestrel-panel';

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.unstubAllGlobals();
  localStorage.clear();
});

const QUEUE = [
  { id: 'q-pending', platform: 'linkedin', content: 'Launch post', status: 'pending_approval', created_at: '2026-01-01T00:00:00Z' },
  { id: 'q-uncertain', platform: 'x', content: 'Maybe posted', status: 'uncertain', created_at: '' },
  { id: 'q-published', platform: 'threads', content: 'Done', status: 'published', created_at: '' },
];

/** A board whose queue item changes status as the approval answer says. */
function board(approval: (request: RecordedRequest) => Record<string, unknown> | Response) {
  const queue = QUEUE.map((q) => ({ ...q }));
  const routes: Record<string, FakeAnswer> = {
    '/autopilot/queue': () => Response.json({ success: true, queue }),
    '/content-board/drafts': () => Response.json({ success: true, drafts: [{ id: 'mb-1', title: 'Page', excerpt: 'Excerpt', status: 'sent' }] }),
    '/content-board/draft/q-pending': (request) => {
      const answer = approval(request);
      if (answer instanceof Response) return answer;
      if (answer['status'] === 'approved') queue[0]!.status = 'approved';
      return Response.json(answer);
    },
  };
  const service = fakeAgentService(routes);
  vi.stubGlobal('fetch', service.fetch);
  return service;
}

function mount(token: () => Promise<string | null>) {
  const panels = createPanelStore();
  const chrome = createChromeStore({ panels, accessToken: token });
  chrome.setState({ hydrated: true });
  render(
    <StoresContext.Provider value={{ chrome, panels }}>
      <MaestrelPanel />
    </StoresContext.Provider>,
  );
  return { chrome };
}

const item = (id: string) => document.querySelector(`[data-draft-id="${id}"]`) as HTMLElement;
const alertText = () => document.querySelector('.maestrel__error')?.textContent ?? null;
const auditLog = () => JSON.parse(localStorage.getItem('tamberlyx-audit-log') ?? '[]') as Array<{ action: string; detail: string }>;

describe('Maestrel bridge panel', () => {
  it('without sign-in lists the local drafts as "Local only" with no approve buttons', async () => {
    const service = board(() => ({ success: true, status: 'approved' }));
    localStorage.setItem('tamberlyx-autopilot-queue', JSON.stringify([{ id: 'l1', platform: 'linkedin', content: 'Local post', status: 'pending' }]));
    localStorage.setItem('tamberlyx-content-queue', JSON.stringify([{ id: 'draft-1', title: 'Saved page', excerpt: 'x', status: 'queued' }]));
    mount(async () => null);
    expect(await screen.findByText('Local post')).toBeTruthy();
    expect(screen.getByText('Local drafts are not scheduled for publication.')).toBeTruthy();
    expect(within(item('l1')).getByText('Local only')).toBeTruthy();
    expect(document.querySelector('.maestrel__approve')).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: 'content' }));
    expect(screen.getByText('Saved page')).toBeTruthy();
    expect(service.requests).toEqual([]);
  });

  it('signed in lists the board with mapped statuses, approves one pending draft and records it', async () => {
    const service = board(() => ({ success: true, status: 'approved' }));
    mount(async () => 'tok');
    expect(await screen.findByText('Connected to Maestrel')).toBeTruthy();
    expect(within(item('q-uncertain')).getByText('needs_attention')).toBeTruthy();
    expect(within(item('q-published')).getByText('posted')).toBeTruthy();
    expect(within(item('q-pending')).getByText('Maestrel')).toBeTruthy();
    // Only the pending draft can be approved.
    expect(document.querySelectorAll('.maestrel__approve')).toHaveLength(1);

    fireEvent.click(within(item('q-pending')).getByText('Approve draft'));
    expect(within(item('q-pending')).getByText('Approving…')).toBeTruthy();
    // A second click while it runs sends nothing more.
    fireEvent.click(within(item('q-pending')).getByText('Approving…'));
    await vi.waitFor(() => expect(within(item('q-pending')).getByText('approved')).toBeTruthy());
    expect(service.to('/draft/q-pending').map((r) => [r.method, r.body])).toEqual([['PATCH', { status: 'approved' }]]);
    expect(auditLog()[0]).toMatchObject({ action: 'autopilot.approve', detail: 'Maestrel accepted q-pending: approved' });
    expect(document.querySelector('.maestrel__approve')).toBeNull();
    expect(alertText()).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: 'audit' }));
    expect(screen.getByText('Maestrel accepted q-pending: approved')).toBeTruthy();
  });

  it.each([
    ['an unconfirmed "draft" answer', () => ({ success: true, status: 'draft' }), 'Maestrel returned an unconfirmed approval state. Refresh to reconcile it.'],
    ['an error page', () => new Response('<html>Bad gateway</html>', { status: 502 }), 'HTTP 502'],
    ['a refusal', () => Response.json({ success: false, error: 'Token expired' }, { status: 401 }), 'Token expired'],
  ])('shows %s and keeps the draft pending', async (_name, approval, text) => {
    board(approval);
    mount(async () => 'tok');
    fireEvent.click(await screen.findByText('Approve draft'));
    await vi.waitFor(() => expect(alertText()).toBe(text));
    expect(within(item('q-pending')).getByText('pending')).toBeTruthy();
    expect((within(item('q-pending')).getByText('Approve draft') as HTMLButtonElement).disabled).toBe(false);
    expect(auditLog()).toEqual([]);
  });

  it('asks to sign in again when the token ran out after loading', async () => {
    const service = board(() => ({ success: true, status: 'approved' }));
    let token: string | null = 'tok';
    mount(async () => token);
    const approve = await screen.findByText('Approve draft');
    token = null;
    fireEvent.click(approve);
    await vi.waitFor(() => expect(alertText()).toBe('Sign in again before approving this Maestrel draft.'));
    expect(service.to('/draft/q-pending')).toEqual([]);
  });

  it('opens the Maestrel content board in the active tab', async () => {
    board(() => ({ success: true, status: 'approved' }));
    const { chrome } = mount(async () => null);
    const navigate = vi.spyOn(chrome.getState(), 'navigateActive').mockResolvedValue();
    fireEvent.click(await screen.findByText('Open Content Board'));
    expect(navigate).toHaveBeenCalledWith(expect.stringMatching(/\/content-board$/));
  });

  it('shows a failed load, empties the lists and re-enables Refresh', async () => {
    const service = fakeAgentService({
      '/autopilot/queue': () => new Response('<html>down</html>', { status: 503 }),
      '/content-board/drafts': () => Response.json({ success: true, drafts: [] }),
    });
    vi.stubGlobal('fetch', service.fetch);
    mount(async () => 'tok');
    await vi.waitFor(() => expect(alertText()).toBe('HTTP 503'));
    expect(screen.getByText('No social drafts in this queue.')).toBeTruthy();
    expect((screen.getByText('Refresh') as HTMLButtonElement).disabled).toBe(false);
  });

  it('opens the social console through the native side and shows its refusal in the panel', async () => {
    board(() => ({ success: true, status: 'approved' }));
    let refuse = true;
    const bridge = installFakeBridge({
      load_store: () => null,
      open_social_console: () => {
        if (refuse) throw 'Unknown command: open_social_console';
        return null;
      },
    });
    mount(async () => null);
    fireEvent.click(await screen.findByText('Open social automation'));
    await vi.waitFor(() => expect(alertText()).toBe('Unknown command: open_social_console'));
    refuse = false;
    fireEvent.click(screen.getByText('Open social automation'));
    await vi.waitFor(() => expect(bridge.calls.filter((c) => c.name === 'open_social_console')).toHaveLength(2));
    expect(bridge.calls.find((c) => c.name === 'open_social_console')?.args).toBeUndefined();
  });
});
