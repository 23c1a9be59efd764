import type { CloudChoice, CloudCostRequest } from '../assistant/cloud-cost';
import type { CreativeAnswer, CreativeImageRequest } from '../services/creative-image';
import type { WalletSummary } from '../services/wallet';

/** Credits one image costs, whatever its format. */
export const CREATIVE_PRICE = 3;
export const CREATIVE_PRICE_TEXT = CREATIVE_PRICE.toFixed(2);

export const CREATIVE_FORMATS = [
  { key: 'square', width: 1024, height: 1024, label: 'Square · 1024×1024' },
  { key: 'landscape', width: 1344, height: 768, label: 'Landscape · 1344×768' },
  { key: 'portrait', width: 768, height: 1344, label: 'Portrait · 768×1344' },
] as const;

export type CreativeFormat = (typeof CREATIVE_FORMATS)[number];

export const CREATIVE_TEXTS = {
  signIn: 'Sign in to use Creative Studio V2.',
  checkingWallet: 'Checking your QK wallet…',
  sessionExpired: 'Your sign-in session has expired. Sign in again to continue.',
  walletUnavailable: 'Could not verify your QK wallet. Try again in a moment.',
  addCredits: 'Add QK credits to generate this image.',
  cancelled: 'Image generation cancelled.',
  generating: 'V2 Creative Agent is generating your image…',
  failed: 'Creative image generation failed.',
  noImage: 'The image job completed without a downloadable image.',
} as const;

export const CREATIVE_DOWNLOAD_NAME = 'tamberlyx-creative-v2.png';

export interface CreativeImage {
  imageDataUrl: string;
  enhancedPrompt?: string;
}

export interface CreativeOutcome {
  status: string;
  image?: CreativeImage;
}

export interface CreativeFlowDeps {
  signedIn: boolean;
  openSignIn(): void;
  /** Shows the progress line while the flow runs. */
  progress(status: string): void;
  accessToken(): Promise<string | null>;
  readWallet(token: string): Promise<WalletSummary | null>;
  confirm(request: CloudCostRequest): Promise<CloudChoice>;
  generate(request: CreativeImageRequest, token: string): Promise<CreativeAnswer>;
  /** A paid request reached the service: the wallet read-out is out of date. */
  charged(): void;
}

export function costRequestFor(wallet: WalletSummary): CloudCostRequest {
  const request: CloudCostRequest = {
    featureLabel: 'Creative Studio V2 image generation',
    estimatedCredits: CREATIVE_PRICE,
    balance: wallet.balance,
    displayName: 'V2 Creative Agent',
    sufficient: wallet.balance >= CREATIVE_PRICE,
    creditsUrl: wallet.creditsUrl,
    localAvailable: false,
  };
  if (wallet.purchasedBalance !== undefined) request.purchasedBalance = wallet.purchasedBalance;
  if (wallet.subscriptionBalance !== undefined) request.subscriptionBalance = wallet.subscriptionBalance;
  return request;
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

export function readyText(answer: CreativeAnswer): string {
  const charged = finite(answer.creditsCharged) ? answer.creditsCharged : CREATIVE_PRICE;
  const remaining = finite(answer.balanceAfter) ? ` · ${answer.balanceAfter.toFixed(2)} QK remaining` : '';
  return `Image ready · ${charged.toFixed(2)} QK charged${remaining}`;
}

// Only an image carried in the answer itself is shown and offered for download: any other address
// (a script address, a remote page) is not an image this panel can stand behind.
const IMAGE_DATA = /^data:image\/(png|jpeg|webp|gif);base64,[A-Za-z0-9+/]+={0,2}$/;

/** Generates one image after the user confirmed its price; answers the status line and the image. */
export async function generateCreativeImage(brief: string, format: CreativeFormat, deps: CreativeFlowDeps): Promise<CreativeOutcome> {
  if (!deps.signedIn) {
    deps.openSignIn();
    return { status: CREATIVE_TEXTS.signIn };
  }
  deps.progress(CREATIVE_TEXTS.checkingWallet);
  try {
    const token = await deps.accessToken().catch(() => null);
    if (!token) return { status: CREATIVE_TEXTS.sessionExpired };
    const wallet = await deps.readWallet(token);
    if (wallet === null) return { status: CREATIVE_TEXTS.walletUnavailable };
    const choice = await deps.confirm(costRequestFor(wallet));
    if (choice !== 'proceed') return { status: wallet.balance < CREATIVE_PRICE ? CREATIVE_TEXTS.addCredits : CREATIVE_TEXTS.cancelled };
    deps.progress(CREATIVE_TEXTS.generating);
    let answer: CreativeAnswer;
    try {
      answer = await deps.generate({ prompt: brief, width: format.width, height: format.height }, token);
    } finally {
      deps.charged();
    }
    if (!answer.success) return { status: answer.error || CREATIVE_TEXTS.failed };
    if (typeof answer.imageDataUrl !== 'string' || !IMAGE_DATA.test(answer.imageDataUrl)) return { status: CREATIVE_TEXTS.noImage };
    const image: CreativeImage = { imageDataUrl: answer.imageDataUrl };
    if (typeof answer.enhancedPrompt === 'string' && answer.enhancedPrompt !== '') image.enhancedPrompt = answer.enhancedPrompt;
    return { status: readyText(answer), image };
  } catch (reason) {
    return { status: reason instanceof Error && reason.message !== '' ? reason.message : CREATIVE_TEXTS.failed };
  }
}
