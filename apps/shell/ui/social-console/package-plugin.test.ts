import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { consoleManifest } from './package-plugin';

describe('consoleManifest', () => {
  it('maps every source to the SHA-256 of its bytes, in name order', () => {
    const manifest = consoleManifest({ 'console.js': 'b', 'console.css': 'a', 'index.html': '' });
    expect(manifest.adapter).toBe('0.2.25');
    expect(manifest.product).toBe('orlaya');
    expect(Object.keys(manifest.sourceHashes)).toEqual(['console.css', 'console.js', 'index.html']);
    expect(manifest.sourceHashes['index.html']).toBe(
      'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855',
    );
    expect(manifest.sourceHashes['console.js']).toBe(createHash('sha256').update('b').digest('hex'));
  });
});
