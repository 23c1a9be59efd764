// @vitest-environment node
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { buildConsole, consoleManifest } from './package-plugin';

const folder = fileURLToPath(new URL('.', import.meta.url)).replace(/\/$/, '');
const sha256 = (bytes: string | Uint8Array): string => createHash('sha256').update(bytes).digest('hex');

describe('consoleManifest', () => {
  it('maps every source to the SHA-256 of its bytes, in name order', () => {
    const manifest = consoleManifest({ 'src/main.ts': 'b', 'console.css': 'a', 'index.html': '' });
    expect(manifest.adapter).toBe('0.2.25');
    expect(manifest.product).toBe('orlaya');
    expect(Object.keys(manifest.sourceHashes)).toEqual(['console.css', 'index.html', 'src/main.ts']);
    expect(manifest.sourceHashes['index.html']).toBe('e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855');
    expect(manifest.sourceHashes['src/main.ts']).toBe(sha256('b'));
  });
});

describe('buildConsole', () => {
  it('builds one self-contained module, its page and styles, from exactly the shipped sources', { timeout: 60_000 }, async () => {
    const built = await buildConsole(folder, { __ORLAYA_DEPLOYMENT__: JSON.stringify({ planningServiceUrl: 'http://127.0.0.1:4620/' }) });
    const js = String(built.files['console.js']);
    expect(js).not.toMatch(/\bimport\b\s*[({'"*]/);
    expect(js).toContain('http://127.0.0.1:4620');
    expect(js).toContain('tamberlyx-packaged-social');
    const html = String(built.files['index.html']);
    expect(html).toContain('src="./console.js"');
    expect(html).toContain('href="./console.css"');
    expect(html).not.toContain('src/main.ts');
    expect(String(built.files['console.css'])).toContain('#ffba7a');

    expect(built.sources).toEqual(expect.arrayContaining(['index.html', 'console.css', 'src/main.ts', 'src/extension/scripting.ts']));
    expect(built.sources.filter((name) => /\.test\.ts$|^src\/testing\//.test(name))).toEqual([]);
    const manifest = consoleManifest(Object.fromEntries(built.sources.map((name) => [name, readFileSync(`${folder}/${name}`)])));
    expect(manifest.sourceHashes['src/main.ts']).toBe(sha256(readFileSync(`${folder}/src/main.ts`)));
    for (const digest of Object.values(manifest.sourceHashes)) expect(digest).toMatch(/^[0-9a-f]{64}$/);
  });
});
