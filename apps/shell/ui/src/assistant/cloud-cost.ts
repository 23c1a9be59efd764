import type { CostEstimate } from '../services/omni-estimate';

export type CloudChoice = 'cancel' | 'local' | 'proceed';

/** The request as it will leave the machine once the user proceeds. */
export interface OutgoingRequest {
  message: string;
  pageContext: string;
  /** Size of the whole request body in UTF-8 bytes. */
  bodyBytes: number;
}

/** What the confirmation dialog shows. */
export interface CloudCostRequest {
  featureLabel?: string;
  estimatedCredits: number;
  balance: number;
  purchasedBalance?: unknown;
  subscriptionBalance?: unknown;
  displayName?: unknown;
  sufficient: boolean;
  creditsUrl: string;
  /** Absent means a local answer can be offered instead. */
  localAvailable?: boolean;
  outgoing?: OutgoingRequest;
}

export function costRequestFrom(estimate: CostEstimate, featureLabel: string, outgoing?: OutgoingRequest): CloudCostRequest {
  const request: CloudCostRequest = {
    featureLabel,
    estimatedCredits: estimate.estimatedCredits,
    balance: estimate.balance,
    sufficient: estimate.sufficient,
    creditsUrl: estimate.creditsUrl,
  };
  if ('purchasedBalance' in estimate) request.purchasedBalance = estimate.purchasedBalance;
  if ('subscriptionBalance' in estimate) request.subscriptionBalance = estimate.subscriptionBalance;
  if ('displayName' in estimate) request.displayName = estimate.displayName;
  if (outgoing !== undefined) request.outgoing = outgoing;
  return request;
}

export function utf8Bytes(text: string): number {
  return new TextEncoder().encode(text).length;
}

export function outgoingRequest(message: string, pageContext: string, body: unknown): OutgoingRequest {
  return { message, pageContext, bodyBytes: utf8Bytes(JSON.stringify(body)) };
}

const credits = (n: number) => `${n.toFixed(2)} QK`;

function finite(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

export interface DialogButton {
  label: string;
  /** "top-up" opens the credits page and then answers "cancel". */
  action: CloudChoice | 'top-up';
}

export interface OutgoingPart {
  label: string;
  text: string;
  bytes: number;
}

export interface CostDialogView {
  heading: string;
  line: string;
  rows: Array<{ label: string; value: string }>;
  warning: string | null;
  buttons: DialogButton[];
  outgoing: { parts: OutgoingPart[]; bodyBytes: number } | null;
}

export function formatBytes(bytes: number): string {
  return bytes === 1 ? '1 byte' : `${bytes} bytes`;
}

/** Every text of the confirmation dialog for one request, in the order shown. */
export function costDialogView(request: CloudCostRequest): CostDialogView {
  const localAvailable = request.localAvailable !== false;
  const subscription = finite(request.subscriptionBalance);
  const purchased = finite(request.purchasedBalance);
  const partial = subscription !== null && purchased !== null ? ` (${subscription.toFixed(2)} monthly · ${purchased.toFixed(2)} prepaid)` : '';
  const rows = [
    { label: 'Estimated cost', value: credits(request.estimatedCredits) },
    { label: 'Your balance', value: credits(request.balance) + partial },
  ];
  if (typeof request.displayName === 'string' && request.displayName !== '') rows.push({ label: 'Model', value: request.displayName });
  let warning: string | null = null;
  if (!request.sufficient) {
    warning = localAvailable
      ? 'Balance may be too low. You can top up credits or use the local Tamberlyx model instead.'
      : 'Balance may be too low. Top up QK credits to continue.';
  }
  const buttons: DialogButton[] = [{ label: 'Cancel', action: 'cancel' }];
  if (localAvailable) buttons.push({ label: 'Ask Tamberlyx locally', action: 'local' });
  buttons.push(request.sufficient ? { label: 'Proceed', action: 'proceed' } : { label: 'Top up credits', action: 'top-up' });
  const outgoing = request.outgoing;
  return {
    heading: 'Use Tamberlyx Cloud AI?',
    line: `${request.featureLabel || 'This cloud request'} uses QK credits from your wallet. Subscription credits are spent first, then prepaid balance.`,
    rows,
    warning,
    buttons,
    outgoing:
      outgoing === undefined
        ? null
        : {
            parts: [
              { label: 'Message', text: outgoing.message, bytes: utf8Bytes(outgoing.message) },
              { label: 'Page context', text: outgoing.pageContext, bytes: utf8Bytes(outgoing.pageContext) },
            ],
            bodyBytes: outgoing.bodyBytes,
          },
  };
}
