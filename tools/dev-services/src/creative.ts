import { createHash } from 'node:crypto';
import { crc32, deflateSync } from 'node:zlib';
import { escapeHtml } from './http.ts';
import type { TestAccount } from './test-accounts.ts';
import type { WalletLedger } from './wallet.ts';

// Creative images: a gradient drawn from the brief's hash stands in for a generated picture, charged
// at the fixed price. Two briefs make the service fail the way a deployment can:
//   html-error → 500 with an HTML error page, as a proxy in front of the service would answer
//   no-image   → 200 with success but no image

export const CREATIVE_CREDITS = 3;

export interface CreativeAnswer {
  readonly status: number;
  readonly json?: Record<string, unknown>;
  readonly html?: string;
}

function chunk(type: string, data: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** A truecolour PNG whose diagonal gradient runs between two colours taken from the brief's hash. */
export function gradientPng(brief: string, width: number, height: number): Buffer {
  const hash = createHash('sha256').update(brief).digest();
  const from = [hash[0]!, hash[1]!, hash[2]!];
  const to = [hash[3]!, hash[4]!, hash[5]!];
  const row = 1 + width * 3;
  const raw = Buffer.alloc(row * height);
  const span = Math.max(1, width + height - 2);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const t = (x + y) / span;
      const at = y * row + 1 + x * 3;
      for (let c = 0; c < 3; c++) raw[at + c] = Math.round(from[c]! + (to[c]! - from[c]!) * t);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([signature, chunk('IHDR', header), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

const failure = (status: number, error: string, extra: Record<string, unknown> = {}): CreativeAnswer => ({ status, json: { success: false, error, ...extra } });

const size = (value: unknown) => typeof value === 'number' && Number.isInteger(value) && value >= 64 && value <= 2048;

const balanceOf = (wallets: WalletLedger, account: TestAccount) => {
  const { subscriptionBalance, purchasedBalance } = wallets.balances(account);
  return Math.round((subscriptionBalance + purchasedBalance) * 100) / 100;
};

export function createImage(account: TestAccount, wallets: WalletLedger, body: Record<string, unknown>, registerUrl: string): CreativeAnswer {
  const prompt = body['prompt'];
  if (typeof prompt !== 'string' || prompt.trim() === '' || prompt.length > 4000) return failure(400, 'prompt must be a non-empty text of at most 4000 characters.');
  if (!size(body['width']) || !size(body['height'])) return failure(400, 'width and height must be whole numbers from 64 to 2048.');
  if (prompt === 'html-error') {
    return { status: 500, html: `<!doctype html><html><head><title>500 Internal Server Error</title></head><body><h1>500</h1><p>${escapeHtml(prompt)}</p></body></html>` };
  }
  if (!wallets.charge(account, CREATIVE_CREDITS)) {
    return failure(402, `Insufficient QK credits — one image costs ${CREATIVE_CREDITS.toFixed(2)} QK.`, { errorCode: 'INSUFFICIENT_CREDITS', registerUrl });
  }
  const balanceAfter = balanceOf(wallets, account);
  if (prompt === 'no-image') return { status: 200, json: { success: true, creditsCharged: CREATIVE_CREDITS, balanceAfter } };
  const png = gradientPng(prompt, body['width'] as number, body['height'] as number);
  return {
    status: 200,
    json: {
      success: true,
      imageDataUrl: `data:image/png;base64,${png.toString('base64')}`,
      enhancedPrompt: `${prompt.trim()} — cinematic lighting, balanced composition, high detail`,
      creditsCharged: CREATIVE_CREDITS,
      balanceAfter,
    },
  };
}
