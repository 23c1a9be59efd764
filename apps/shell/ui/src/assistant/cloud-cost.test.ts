import { describe, expect, it } from 'vitest';
import { costEstimate } from '../services/omni-estimate';
import { type CloudCostRequest, costDialogView, costRequestFrom, outgoingRequest } from './cloud-cost';

const base: CloudCostRequest = { featureLabel: 'AI Search', estimatedCredits: 0.5, balance: 120.5, sufficient: true, creditsUrl: 'https://k.example/credits' };
const labels = (request: CloudCostRequest) => costDialogView(request).buttons.map((b) => `${b.label}→${b.action}`);

describe('cost dialog', () => {
  it('names the feature, the figures with two decimals, the partial balances and the model', () => {
    const view = costDialogView({ ...base, estimatedCredits: 3, subscriptionBalance: 100, purchasedBalance: 20.5, displayName: 'Dev model' });
    expect(view.heading).toBe('Use Tamberlyx Cloud AI?');
    expect(view.line).toBe('AI Search uses QK credits from your wallet. Subscription credits are spent first, then prepaid balance.');
    expect(view.rows).toEqual([
      { label: 'Estimated cost', value: '3.00 QK' },
      { label: 'Your balance', value: '120.50 QK (100.00 monthly · 20.50 prepaid)' },
      { label: 'Model', value: 'Dev model' },
    ]);
    expect(view.warning).toBeNull();
  });

  it.each([
    ['no feature label', { featureLabel: '' }, 'This cloud request', '120.50 QK'],
    ['one partial balance only', { subscriptionBalance: 1 }, 'AI Search', '120.50 QK'],
    ['a partial balance that is not a number', { subscriptionBalance: '1', purchasedBalance: 2 }, 'AI Search', '120.50 QK'],
    ['a zero partial balance', { subscriptionBalance: 0, purchasedBalance: 0.456 }, 'AI Search', '120.50 QK (0.00 monthly · 0.46 prepaid)'],
  ])('with %s', (_name, change, feature, balance) => {
    const view = costDialogView({ ...base, ...change });
    expect(view.line.startsWith(`${feature} uses QK credits`)).toBe(true);
    expect(view.rows).toEqual([
      { label: 'Estimated cost', value: '0.50 QK' },
      { label: 'Your balance', value: balance },
    ]);
  });

  it.each([
    ['sufficient', {}, null, ['Cancel→cancel', 'Ask Tamberlyx locally→local', 'Proceed→proceed']],
    ['short, local possible', { sufficient: false }, 'Balance may be too low. You can top up credits or use the local Tamberlyx model instead.', ['Cancel→cancel', 'Ask Tamberlyx locally→local', 'Top up credits→top-up']],
    ['short, no local model', { sufficient: false, localAvailable: false }, 'Balance may be too low. Top up QK credits to continue.', ['Cancel→cancel', 'Top up credits→top-up']],
    ['sufficient, no local model', { localAvailable: false }, null, ['Cancel→cancel', 'Proceed→proceed']],
  ] as const)('buttons and warning when %s', (_name, change, warning, buttons) => {
    expect(costDialogView({ ...base, ...change }).warning).toBe(warning);
    expect(labels({ ...base, ...change })).toEqual(buttons);
  });

  it('shows what will be sent with sizes in UTF-8 bytes', () => {
    const body = { message: 'Grüße', pageContext: 'Page: x' };
    const view = costDialogView({ ...base, outgoing: outgoingRequest('Grüße', 'Page: x', body) });
    expect(view.outgoing).toEqual({
      parts: [
        { label: 'Message', text: 'Grüße', bytes: 7 },
        { label: 'Page context', text: 'Page: x', bytes: 7 },
      ],
      bodyBytes: JSON.stringify(body).length + 2,
    });
    expect(costDialogView(base).outgoing).toBeNull();
  });
});

describe('cost estimate', () => {
  it.each([
    ['an empty answer', {}, { estimatedCredits: 0, balance: 0, sufficient: true, creditsUrl: 'https://k.example/credits' }],
    ['sufficient only when not exactly false', { sufficient: 0, estimatedCredits: '1' }, { estimatedCredits: 0, sufficient: true }],
    ['explicitly short', { sufficient: false, balance: 0.2 }, { balance: 0.2, sufficient: false }],
    ['the top-up address when no credits address', { topupUrl: 'https://t/' }, { creditsUrl: 'https://t/' }],
    ['the credits address first', { creditsUrl: 'https://c/', topupUrl: 'https://t/' }, { creditsUrl: 'https://c/' }],
  ])('reads %s', (_name, body, expected) => {
    expect(costEstimate(body, { ecosystemDomain: '', values: { KESTRUM_URL: 'https://k.example' } })).toMatchObject(expected);
  });

  it('passes the partial balances and the model on to the dialog only when given', () => {
    const estimate = costEstimate({ estimatedCredits: 1, balance: 2, subscriptionBalance: 1, purchasedBalance: 1, displayName: 'M', extra: 1 }, { ecosystemDomain: '', values: {} });
    expect(costRequestFrom(estimate, 'Page Assistant')).toEqual({ featureLabel: 'Page Assistant', estimatedCredits: 1, balance: 2, sufficient: true, creditsUrl: '', subscriptionBalance: 1, purchasedBalance: 1, displayName: 'M' });
    expect(Object.keys(costRequestFrom(costEstimate({}, { ecosystemDomain: '', values: {} }), 'x'))).toEqual(['featureLabel', 'estimatedCredits', 'balance', 'sufficient', 'creditsUrl']);
  });
});
