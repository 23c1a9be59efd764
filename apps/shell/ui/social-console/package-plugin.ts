import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import type { Plugin } from 'vite';

// The console's sources, served as they are under "social/" of the packaged assets.
const sources = ['index.html', 'console.js', 'console.css'] as const;

export interface ConsoleManifest {
  adapter: string;
  product: string;
  sourceHashes: Record<string, string>;
}

export function consoleManifest(files: Record<string, string | Uint8Array>): ConsoleManifest {
  const sourceHashes: Record<string, string> = {};
  for (const name of Object.keys(files).sort()) {
    sourceHashes[name] = createHash('sha256').update(files[name]!).digest('hex');
  }
  return { adapter: '0.2.25', product: 'orlaya', sourceHashes };
}

// Emits the social console under "social/" with a manifest of its sources' SHA-256 digests.
export function packageSocialConsole(folder: string): Plugin {
  return {
    name: 'orlaya-package-social-console',
    apply: 'build',
    buildStart() {
      for (const name of sources) this.addWatchFile(`${folder}/${name}`);
    },
    generateBundle() {
      const files: Record<string, Uint8Array> = {};
      for (const name of sources) {
        files[name] = readFileSync(`${folder}/${name}`);
        this.emitFile({ type: 'asset', fileName: `social/${name}`, source: files[name] });
      }
      const manifest = consoleManifest(files);
      this.emitFile({
        type: 'asset',
        fileName: 'social/manifest.json',
        source: `${JSON.stringify(manifest, null, 2)}\n`,
      });
    },
  };
}
