import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CloudCostDialog } from '../dialogs/cloud-cost-dialog';
import { type FakeAnswer, fakeAgentService } from '../services/fake-agent-service';
import type { IdentityStub } from '../shell/commands';
import { createChromeStore } from '../state/chrome-store';
import { createPanelStore } from '../state/panel-store';
import { StoresContext } from '../state/stores-context';
import { CreativePanel } from './creative-panel';

const PRO: IdentityStub = { sub: 'p', email: 'p@x', roles: [], capabilities: ['ai:omni'], loggedIn: true };
const GUEST: IdentityStub = { sub: 'guest', email: '', roles: [], capabilities: ['ai:local'], loggedIn: false };
const PNG = 'data:image/png;base64,iVBORw0KGgo=';
const wallet = (balance: number) => () => Response.json({ success: true, balance, subscriptionBalance: 0, purchasedBalance: balance, creditsUrl: 'https://pay.example/credits' });

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  localStorage.clear();
});

function mount({ identity = PRO, balance = 120.5, image = (() => Response.json({ success: true, imageDataUrl: PNG, enhancedPrompt: 'A fox, cinematic', creditsCharged: 3, balanceAfter: 117.5 })) as FakeAnswer, walletAnswer = undefined as FakeAnswer | undefined } = {}) {
  const service = fakeAgentService({ '/wallet': walletAnswer ?? wallet(balance), '/creative/image': image });
  vi.stubGlobal('fetch', service.fetch);
  const panels = createPanelStore();
  const chrome = createChromeStore({ panels, accessToken: async () => 'tok' });
  chrome.setState({ hydrated: true, identity });
  render(
    <StoresContext.Provider value={{ chrome, panels }}>
      <CreativePanel />
      <CloudCostDialog />
    </StoresContext.Provider>,
  );
  return { service, panels, chrome };
}

const status = () => document.querySelector('.creative__status')?.textContent ?? null;
const generateButton = () => document.querySelector('.creative__generate') as HTMLButtonElement;

function brief(text: string) {
  fireEvent.input(screen.getByPlaceholderText('A cinematic product launch scene, neon teal and violet, clean premium composition…'), { target: { value: text } });
}

describe('Creative Studio', () => {
  it('shows its texts and keeps Generate disabled for a blank brief', () => {
    mount();
    expect(screen.getByText('Turn a creative brief into a production image. Each generation requires confirmation and costs 3.00 QK.')).toBeTruthy();
    expect([...document.querySelectorAll('.creative__format option')].map((o) => o.textContent)).toEqual(['Square · 1024×1024', 'Landscape · 1344×768', 'Portrait · 768×1344']);
    expect(generateButton().textContent).toBe('Generate image · 3.00 QK');
    brief('   ');
    expect(generateButton().disabled).toBe(true);
  });

  it('asks a guest to sign in and sends nothing', async () => {
    const { service, panels } = mount({ identity: GUEST });
    brief('A fox');
    fireEvent.click(generateButton());
    await vi.waitFor(() => expect(status()).toBe('Sign in to use Creative Studio V2.'));
    expect(panels.getState().loginOpen).toBe(true);
    expect(service.requests).toEqual([]);
  });

  it('generates after Proceed: the confirmation, the request, the image, its prompt and download', async () => {
    const { service, chrome } = mount();
    const revision = chrome.getState().walletRevision;
    brief('  A fox  ');
    fireEvent.change(document.querySelector('.creative__format')!, { target: { value: 'landscape' } });
    fireEvent.click(generateButton());
    expect(await screen.findByText('Proceed')).toBeTruthy();
    expect(screen.getByText('Creative Studio V2 image generation uses QK credits from your wallet. Subscription credits are spent first, then prepaid balance.')).toBeTruthy();
    expect(screen.getByText('3.00 QK')).toBeTruthy();
    expect(screen.queryByText('Ask Tamberlyx locally')).toBeNull();
    expect(status()).toBe('Checking your QK wallet…');
    expect(generateButton().textContent).toBe('Generating…');
    fireEvent.click(screen.getByText('Proceed'));
    await vi.waitFor(() => expect(status()).toBe('Image ready · 3.00 QK charged · 117.50 QK remaining'));
    expect(service.to('/creative/image').map((r) => [r.body, r.headers['Authorization']])).toEqual([[{ prompt: 'A fox', width: 1344, height: 768 }, 'Bearer tok']]);
    const img = document.querySelector('.creative__image') as HTMLImageElement;
    expect([img.getAttribute('src'), img.getAttribute('alt')]).toEqual([PNG, '  A fox  ']);
    expect(screen.getByText('A fox, cinematic')).toBeTruthy();
    const link = screen.getByText('Download image') as HTMLAnchorElement;
    expect([link.getAttribute('href'), link.getAttribute('download')]).toEqual([PNG, 'tamberlyx-creative-v2.png']);
    expect(chrome.getState().walletRevision).toBe(revision + 1);
  });

  it('with a balance of 2.5 warns in the dialog, offers top-up only, and cancelling asks for credits', async () => {
    const { service } = mount({ balance: 2.5 });
    brief('A fox');
    fireEvent.click(generateButton());
    expect(await screen.findByText('Balance may be too low. Top up QK credits to continue.')).toBeTruthy();
    expect(screen.getByText('Top up credits')).toBeTruthy();
    expect(screen.queryByText('Proceed')).toBeNull();
    fireEvent.click(screen.getByText('Cancel'));
    await vi.waitFor(() => expect(status()).toBe('Add QK credits to generate this image.'));
    expect(service.to('/creative/image')).toEqual([]);
    expect(generateButton().disabled).toBe(false);
  });

  it('cancelling with enough credits says so', async () => {
    mount();
    brief('A fox');
    fireEvent.click(generateButton());
    fireEvent.click(await screen.findByText('Cancel'));
    await vi.waitFor(() => expect(status()).toBe('Image generation cancelled.'));
  });

  it.each([
    ['a 500 HTML page', () => new Response('<!doctype html><title>500</title>', { status: 500 }), 'Creative service returned an invalid response (HTTP 500)'],
    ['a refusal with its text', () => Response.json({ success: false, error: 'Prompt rejected by policy' }, { status: 422 }), 'Prompt rejected by policy'],
    ['a refusal without text', () => Response.json({ success: false }), 'Creative image generation failed.'],
    ['a success without an image', () => Response.json({ success: true, creditsCharged: 3 }), 'The image job completed without a downloadable image.'],
    ['an image that is not a data address', () => Response.json({ success: true, imageDataUrl: 'javascript:alert(1)' }), 'The image job completed without a downloadable image.'],
    ['an unreachable service', () => Promise.reject(new TypeError('Failed to fetch')), 'Failed to fetch'],
  ])('shows %s and no image', async (_name, image, text) => {
    mount({ image });
    brief('A fox');
    fireEvent.click(generateButton());
    fireEvent.click(await screen.findByText('Proceed'));
    await vi.waitFor(() => expect(status()).toBe(text));
    expect(document.querySelector('.creative__image')).toBeNull();
    expect(document.querySelector('.creative__download')).toBeNull();
  });

  it('stops when the wallet cannot be read', async () => {
    const { service } = mount({ walletAnswer: () => new Response('busy', { status: 503 }) });
    brief('A fox');
    fireEvent.click(generateButton());
    await vi.waitFor(() => expect(status()).toBe('Could not verify your QK wallet. Try again in a moment.'));
    expect(service.to('/creative/image')).toEqual([]);
    expect(document.querySelector('.cost-dialog')).toBeNull();
  });
});
