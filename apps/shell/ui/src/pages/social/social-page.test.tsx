import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { type FakeAnswer, fakeAgentService } from '../../services/fake-agent-service';
import type { IdentityStub } from '../../shell/commands';
import { createChromeStore } from '../../state/chrome-store';
import { createPanelStore } from '../../state/panel-store';
import { StoresContext } from '../../state/stores-context';
import { SocialPage } from './social-page';

const PRO: IdentityStub = { sub: 'p', email: 'p@x', roles: [], capabilities: ['maestrel:access'], loggedIn: true };
const GUEST: IdentityStub = { sub: 'guest', email: '', roles: [], capabilities: ['ai:local'], loggedIn: false };

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  localStorage.clear();
});

function mount({ identity = PRO, enabled = true, section = 'connect', token = 'tok' as string | null, draft = (() => Response.json({ success: true, draft_id: 'mb-3' })) as FakeAnswer } = {}) {
  const service = fakeAgentService({ '/content-board/draft': draft });
  vi.stubGlobal('fetch', service.fetch);
  const panels = createPanelStore();
  const chrome = createChromeStore({ panels, accessToken: async () => token });
  chrome.setState((s) => ({ hydrated: true, identity, settings: { ...s.settings, socialBridgeEnabled: enabled } }));
  render(
    <StoresContext.Provider value={{ chrome, panels }}>
      <SocialPage section={section} />
    </StoresContext.Provider>,
  );
  return service;
}

const alertText = () => document.querySelector('.social__alert')?.textContent ?? null;
const message = () => document.querySelector('.social__message')?.textContent ?? null;
const audit = () => JSON.parse(localStorage.getItem('tamberlyx-audit-log') ?? '[]') as Array<{ action: string; detail: string }>;
const platformCards = () => [...document.querySelectorAll<HTMLButtonElement>('.social__platform')];

describe('social page', () => {
  it.each([
    ['a guest', GUEST, true, 'Sign in with Pro to enable Social Bridge.'],
    ['signed in with the bridge off', PRO, false, 'Enable Social Bridge in Settings first.'],
    ['signed in with the bridge on', PRO, true, null],
  ])('for %s shows its alert, and cards and form only when usable', (_name, identity, enabled, alert) => {
    mount({ identity, enabled });
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Social Session Bridge');
    expect(alertText()).toBe(alert);
    expect(platformCards().map((c) => c.dataset['platform'])).toEqual(['LinkedIn', 'X', 'Instagram', 'Facebook', 'YouTube', 'TikTok', 'Threads']);
    expect(platformCards().every((c) => c.disabled === (alert !== null))).toBe(true);
    expect(screen.queryByText('Queue for Autopilot approval') !== null).toBe(alert === null);
    expect(screen.getByText('Phase 3: open platform login tab → Approve in Autopilot → browser posts via CDP.')).toBeTruthy();
  });

  it('shows the queue section\'s own heading', () => {
    mount({ section: 'queue' });
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Autopilot queue');
    expect(screen.getByText('Open the Autopilot panel on the right toolbar →')).toBeTruthy();
  });

  it('marks a platform ready and back, recording each click', async () => {
    mount();
    const card = platformCards().find((c) => c.dataset['platform'] === 'X')!;
    fireEvent.click(card);
    expect(card.textContent).toBe('XReady');
    fireEvent.click(card);
    expect(card.textContent).toBe('XConnect');
    await vi.waitFor(() => expect(audit()).toHaveLength(2));
    expect(audit()[0]).toMatchObject({ action: 'social.connect', detail: 'Platform X session bridge configured' });
  });

  it('queues a LinkedIn post as a board draft, clears the caption and records it', async () => {
    const service = mount();
    fireEvent.input(screen.getByPlaceholderText('Write your post…'), { target: { value: '  Launch day!  ' } });
    fireEvent.click(screen.getByText('Queue for Autopilot approval'));
    expect(screen.getByText('Queuing…')).toBeTruthy();
    await vi.waitFor(() => expect(message()).toBe('Queued as draft mb-3 — approve in Autopilot panel'));
    expect(service.to('/content-board/draft').map((r) => r.body)).toEqual([{ title: 'LinkedIn post', url: '', excerpt: 'Launch day!', platform: 'linkedin' }]);
    expect((screen.getByPlaceholderText('Write your post…') as HTMLTextAreaElement).value).toBe('');
    expect(audit()[0]).toMatchObject({ action: 'social.queue', detail: 'Queued LinkedIn post via Maestrel bridge' });
  });

  it.each([
    ['a blank caption', '   ', 'tok', () => Response.json({ success: true }), 'Enter caption text first', 0],
    ['no token', 'Hi', null, () => Response.json({ success: true }), 'Sign in and enable Social Bridge in Settings', 0],
    ['a refusal with its text', 'Hi', 'tok', () => Response.json({ success: false, error: 'Caption too long' }), 'Caption too long', 1],
    ['a refusal without text', 'Hi', 'tok', () => Response.json({ success: false }), 'Queue failed', 1],
    ['an error page', 'Hi', 'tok', () => new Response('<html/>', { status: 500 }), 'HTTP 500', 1],
    ['an unreachable service', 'Hi', 'tok', () => Promise.reject(new TypeError('Failed to fetch')), 'Failed to fetch', 1],
    ['success without a draft id', 'Hi', 'tok', () => Response.json({ success: true }), 'Queued as draft  — approve in Autopilot panel', 1],
  ] as const)('answers %s', async (_name, caption, token, draft, text, sent) => {
    const service = mount({ token, draft });
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'TikTok' } });
    fireEvent.input(screen.getByPlaceholderText('Write your post…'), { target: { value: caption } });
    fireEvent.click(screen.getByText('Queue for Autopilot approval'));
    await vi.waitFor(() => expect(message()).toBe(text));
    expect(service.requests).toHaveLength(sent);
    if (sent === 1) expect(service.requests[0]?.body).toMatchObject({ title: 'TikTok post', platform: 'tiktok' });
    expect(audit().some((e) => e.action === 'social.queue')).toBe(text.startsWith('Queued'));
  });
});
