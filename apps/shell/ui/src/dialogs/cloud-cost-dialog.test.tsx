import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CloudCostRequest } from '../assistant/cloud-cost';
import { createChromeStore } from '../state/chrome-store';
import { confirmCloudCost, createPanelStore } from '../state/panel-store';
import { StoresContext } from '../state/stores-context';
import { CloudCostDialog } from './cloud-cost-dialog';

const REQUEST: CloudCostRequest = {
  featureLabel: 'Page Assistant',
  estimatedCredits: 0.5,
  balance: 120.5,
  subscriptionBalance: 100,
  purchasedBalance: 20.5,
  displayName: 'Dev model',
  sufficient: true,
  creditsUrl: 'https://kestrum.example/credits',
  outgoing: { message: 'Summarize: Grüße', pageContext: 'Page: x', bodyBytes: 120 },
};

function mount() {
  const panels = createPanelStore();
  const chrome = createChromeStore({ panels, config: { ecosystemDomain: '', values: {} } });
  render(
    <StoresContext.Provider value={{ chrome, panels }}>
      <CloudCostDialog />
    </StoresContext.Provider>,
  );
  return panels;
}

afterEach(cleanup);

describe('cloud cost dialog', () => {
  it('shows the estimate, the balances and the model, and what will be sent with its size', async () => {
    const panels = mount();
    void confirmCloudCost(panels, REQUEST);
    const dialog = await screen.findByRole('dialog');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.textContent).toContain('Use Tamberlyx Cloud AI?');
    expect(dialog.textContent).toContain('Page Assistant uses QK credits from your wallet. Subscription credits are spent first, then prepaid balance.');
    const figures = [...dialog.querySelectorAll('.cost-dialog__figure')].map((f) => f.textContent);
    expect(figures).toEqual(['Estimated cost0.50 QK', 'Your balance120.50 QK (100.00 monthly · 20.50 prepaid)', 'ModelDev model']);
    const outgoing = dialog.querySelector('details')!;
    expect(outgoing.open).toBe(false);
    expect(outgoing.querySelector('summary')!.textContent).toBe('What will be sent');
    expect([...outgoing.querySelectorAll('h3')].map((h) => h.textContent)).toEqual(['Message 18 bytes', 'Page context 7 bytes']);
    expect([...outgoing.querySelectorAll('pre')].map((p) => p.textContent)).toEqual(['Summarize: Grüße', 'Page: x']);
    expect(outgoing.textContent).toContain('Request body: 120 bytes');
    expect([...dialog.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Cancel', 'Ask Tamberlyx locally', 'Proceed']);
  });

  it.each([
    ['Cancel', 'cancel'],
    ['Ask Tamberlyx locally', 'local'],
    ['Proceed', 'proceed'],
  ])('"%s" answers %s and closes the dialog', async (label, choice) => {
    const panels = mount();
    const answer = confirmCloudCost(panels, REQUEST);
    fireEvent.click(await screen.findByText(label));
    await expect(answer).resolves.toBe(choice);
    expect(panels.getState().cloudCostPrompt).toBeNull();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('with too little balance offers "Top up credits", which opens the credits page without opener and cancels', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    const panels = mount();
    const answer = confirmCloudCost(panels, { ...REQUEST, sufficient: false, localAvailable: false });
    const dialog = await screen.findByRole('dialog');
    expect(dialog.querySelector('[role="alert"]')?.textContent).toBe('Balance may be too low. Top up QK credits to continue.');
    expect(screen.queryByText('Proceed')).toBeNull();
    expect(screen.queryByText('Ask Tamberlyx locally')).toBeNull();
    fireEvent.click(screen.getByText('Top up credits'));
    await expect(answer).resolves.toBe('cancel');
    expect(open).toHaveBeenCalledWith('https://kestrum.example/credits', '_blank', 'noopener,noreferrer');
  });

  it('a request that replaces a waiting one answers the first "cancel" and stays open itself', async () => {
    const panels = mount();
    const first = confirmCloudCost(panels, REQUEST);
    const second = confirmCloudCost(panels, { ...REQUEST, featureLabel: 'AI Search' });
    await expect(first).resolves.toBe('cancel');
    expect((await screen.findByRole('dialog')).textContent).toContain('AI Search uses QK credits');
    fireEvent.click(screen.getByText('Proceed'));
    await expect(second).resolves.toBe('proceed');
  });
});
