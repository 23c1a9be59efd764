import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { inflateSync } from 'node:zlib';
import { gradientPng } from './creative.ts';
import { bearer, useService } from './testing.ts';

const service = useService();
const as = (account: string) => ({ ...bearer(service.issuer.issueFor(account).access_token), 'Content-Type': 'application/json' });
const generate = (account: string, body: Record<string, unknown>) =>
  fetch(`${service.base}/api/v1/browser/creative/image`, { method: 'POST', headers: as(account), body: JSON.stringify(body) });
const balance = async (account: string) => ((await (await fetch(`${service.base}/api/v1/browser/wallet`, { headers: as(account) })).json()) as { balance: number }).balance;

/** Width, height and the first pixel of a truecolour PNG without interlacing. */
function readPng(png: Buffer) {
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.equal(png.toString('latin1', 12, 16), 'IHDR');
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const idatLength = png.readUInt32BE(33);
  assert.equal(png.toString('latin1', 37, 41), 'IDAT');
  const raw = inflateSync(png.subarray(41, 41 + idatLength));
  assert.equal(raw.length, height * (1 + width * 3));
  return { width, height, first: [...raw.subarray(1, 4)], last: [...raw.subarray(raw.length - 3)] };
}

describe('creative images', () => {
  it('draws a gradient of the requested size whose colours follow the brief', () => {
    const a = readPng(gradientPng('neon fox', 96, 64));
    assert.deepEqual([a.width, a.height], [96, 64]);
    assert.notDeepEqual(a.first, a.last);
    assert.deepEqual(readPng(gradientPng('neon fox', 96, 64)).first, a.first);
    assert.notDeepEqual(readPng(gradientPng('quiet lake', 96, 64)).first, a.first);
  });

  it('answers the image, prompt, price and balance, and charges the wallet 3', async () => {
    const before = await balance('pro');
    const response = await generate('pro', { prompt: 'neon fox', width: 1344, height: 768 });
    assert.equal(response.status, 200);
    const body = (await response.json()) as { success: boolean; imageDataUrl: string; enhancedPrompt: string; creditsCharged: number; balanceAfter: number };
    assert.equal(body.success, true);
    const [prefix, data] = body.imageDataUrl.split(',');
    assert.equal(prefix, 'data:image/png;base64');
    const png = readPng(Buffer.from(data!, 'base64'));
    assert.deepEqual([png.width, png.height], [1344, 768]);
    assert.match(body.enhancedPrompt, /^neon fox — /);
    assert.equal(body.creditsCharged, 3);
    assert.equal(body.balanceAfter, before - 3);
    assert.equal(await balance('pro'), before - 3);
  });

  it('refuses a balance below the price with a wallet error and charges nothing', async () => {
    const response = await generate('payg', { prompt: 'neon fox', width: 1024, height: 1024 });
    assert.equal(response.status, 402);
    const body = (await response.json()) as { success: boolean; errorCode: string; error: string };
    assert.deepEqual([body.success, body.errorCode], [false, 'INSUFFICIENT_CREDITS']);
    assert.equal(await balance('payg'), 2.5);
  });

  it('fails on demand with an HTML page, and refuses bad requests, all without charging', async () => {
    const before = await balance('enterprise');
    const page = await generate('enterprise', { prompt: 'html-error', width: 1024, height: 1024 });
    assert.equal(page.status, 500);
    assert.match(page.headers.get('content-type') ?? '', /text\/html/);
    assert.match(await page.text(), /^<!doctype html>/);
    for (const body of [{ prompt: '  ', width: 1024, height: 1024 }, { prompt: 'x', width: 10, height: 1024 }, { prompt: 'x', width: 1024.5, height: 1024 }]) {
      assert.equal((await generate('enterprise', body)).status, 400, JSON.stringify(body));
    }
    assert.equal(await balance('enterprise'), before);
  });
});
