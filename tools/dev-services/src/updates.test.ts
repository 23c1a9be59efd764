import assert from 'node:assert/strict';
import { createHash, createPublicKey, verify } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { nextVersion } from './updates.ts';
import { useService } from './testing.ts';

const service = useService();
const endpoint = () => `${service.base}/api/v1/browser/updates/linux/0.1.23`;

async function setMode(mode: string): Promise<number> {
  const response = await fetch(`${service.base}/dev/updates`, { method: 'POST', body: JSON.stringify({ mode }), headers: { 'Content-Type': 'application/json' } });
  await response.arrayBuffer();
  return response.status;
}

// Checks a signature file against the local profile's public key the way the browser must:
// key id, Ed25519 over the BLAKE2b-512 digest, and the trusted comment's global signature.
function verifies(pkg: Buffer, signatureBase64: string): boolean {
  const profile = JSON.parse(readFileSync(new URL('../../../config/deployment/local.json', import.meta.url), 'utf8')) as { updates: { publicKey: string } };
  const keyLine = Buffer.from(Buffer.from(profile.updates.publicKey, 'base64').toString().split('\n')[1]!, 'base64');
  const spki = Buffer.concat([Buffer.from('302a300506032b6570032100', 'hex'), keyLine.subarray(10)]);
  const key = createPublicKey({ key: spki, format: 'der', type: 'spki' });
  const [, line, trusted, global] = Buffer.from(signatureBase64, 'base64').toString().split('\n');
  const signature = Buffer.from(line!, 'base64');
  assert.equal(signature.subarray(0, 2).toString(), 'ED');
  assert.deepEqual(signature.subarray(2, 10), keyLine.subarray(2, 10));
  const digest = createHash('blake2b512').update(pkg).digest();
  const comment = trusted!.slice('trusted comment: '.length);
  return (
    verify(null, digest, key, signature.subarray(10)) &&
    verify(null, Buffer.concat([signature.subarray(10), Buffer.from(comment)]), key, Buffer.from(global!, 'base64'))
  );
}

describe('update feed', () => {
  it('counts the next version by its last component', () => {
    for (const [current, next] of [['0.1.23', '0.1.24'], ['1', '2'], ['0.1.9', '0.1.10'], ['0.1.x', null], ['', null]] as const) {
      assert.equal(nextVersion(current), next, current);
    }
  });

  it('answers no content until a test chooses another release, and refuses unknown modes', async () => {
    assert.equal((await fetch(endpoint())).status, 204);
    assert.equal(await setMode('sideways'), 400);
    assert.equal((await fetch(endpoint())).status, 204);
  });

  it('offers a newer release whose package is a signed gzip tar of an installation folder', async () => {
    assert.equal(await setMode('newer'), 200);
    const release = (await (await fetch(endpoint())).json()) as { version: string; notes: string; platforms: Record<string, { url: string; signature: string }> };
    assert.equal(release.version, '0.1.24');
    const entry = release.platforms['linux-x86_64']!;
    const pkg = Buffer.from(await (await fetch(entry.url)).arrayBuffer());
    assert.ok(verifies(pkg, entry.signature));
    const folder = mkdtempSync(join(tmpdir(), 'orlaya-feed-'));
    try {
      writeFileSync(join(folder, 'p.tar.gz'), pkg);
      execFileSync('tar', ['-xzf', join(folder, 'p.tar.gz'), '-C', folder]);
      assert.equal(readFileSync(join(folder, 'VERSION'), 'utf8'), '0.1.24\n');
    } finally {
      rmSync(folder, { recursive: true });
    }
  });

  it('can offer a release whose signature does not match, or whose package is missing', async () => {
    assert.equal(await setMode('bad-signature'), 200);
    let entry = ((await (await fetch(endpoint())).json()) as { platforms: Record<string, { url: string; signature: string }> }).platforms['linux-x86_64']!;
    assert.equal(verifies(Buffer.from(await (await fetch(entry.url)).arrayBuffer()), entry.signature), false);
    assert.equal(await setMode('missing-package'), 200);
    entry = ((await (await fetch(endpoint())).json()) as { platforms: Record<string, { url: string; signature: string }> }).platforms['linux-x86_64']!;
    assert.equal((await fetch(entry.url)).status, 404);
    await setMode('none');
  });
});
