import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { type Plugin, type Rollup, build } from 'vite';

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

/** The packaged console: its three files by name, and the source files that went into them. */
export interface ConsoleBuild {
  files: Record<'index.html' | 'console.js' | 'console.css', string | Uint8Array>;
  /** Paths relative to the console folder, with forward slashes. */
  sources: string[];
}

const text = (source: string | Uint8Array): string => (typeof source === 'string' ? source : new TextDecoder().decode(source));

// The page is one module so it can be checked and served as a unit; anything split off or left to
// import at run time would be a file the console does not ship.
function checkOneModule(output: Rollup.OutputBundle | (Rollup.OutputChunk | Rollup.OutputAsset)[]): Rollup.OutputChunk {
  const items = Object.values(output);
  const chunks = items.filter((item): item is Rollup.OutputChunk => item.type === 'chunk');
  const [chunk] = chunks;
  if (chunks.length !== 1 || !chunk || chunk.fileName !== 'console.js') {
    throw new Error(`The social console must build to console.js alone, not ${chunks.map((item) => item.fileName).join(', ')}`);
  }
  if (chunk.imports.length > 0 || chunk.dynamicImports.length > 0 || /\bimport\s*\(|^\s*import\b/m.test(chunk.code)) {
    throw new Error('The social console module still imports other modules.');
  }
  return chunk;
}

/** Builds the console page from `folder` into memory. */
export async function buildConsole(folder: string, define: Record<string, string>): Promise<ConsoleBuild> {
  const result = await build({
    configFile: false,
    root: folder,
    base: './',
    logLevel: 'warn',
    define,
    build: {
      write: false,
      target: 'es2022',
      modulePreload: false,
      cssCodeSplit: false,
      rollupOptions: {
        input: join(folder, 'index.html'),
        output: {
          entryFileNames: 'console.js',
          assetFileNames: (asset) => (asset.names.some((name) => name.endsWith('.css')) ? 'console.css' : '[name][extname]'),
          inlineDynamicImports: true,
        },
      },
    },
  });
  const output = (Array.isArray(result) ? result[0] : result) as Rollup.RollupOutput;
  const chunk = checkOneModule(output.output);
  const assets = new Map(
    output.output.filter((item): item is Rollup.OutputAsset => item.type === 'asset').map((item) => [item.fileName, item.source]),
  );
  const html = assets.get('index.html');
  const css = assets.get('console.css');
  if (html === undefined || css === undefined || assets.size !== 2) {
    throw new Error(`The social console must build to index.html and console.css, not ${[...assets.keys()].join(', ')}`);
  }
  const inFolder = chunk.moduleIds
    .filter((id) => !id.startsWith('\0') && !id.includes('?') && id.startsWith(folder + sep))
    .map((id) => relative(folder, id).split(sep).join('/'));
  return {
    files: { 'index.html': text(html), 'console.js': chunk.code, 'console.css': css },
    sources: [...new Set(['index.html', 'console.css', ...inFolder])].sort(),
  };
}

// Emits the social console under "social/" with a manifest of its sources' SHA-256 digests.
export function packageSocialConsole(folder: string, define: Record<string, string>): Plugin {
  return {
    name: 'orlaya-package-social-console',
    apply: 'build',
    async generateBundle() {
      const built = await buildConsole(folder, define);
      for (const [name, source] of Object.entries(built.files)) {
        this.emitFile({ type: 'asset', fileName: `social/${name}`, source });
      }
      const sources = Object.fromEntries(built.sources.map((name) => [name, readFileSync(join(folder, name))]));
      this.emitFile({
        type: 'asset',
        fileName: 'social/manifest.json',
        source: `${JSON.stringify(consoleManifest(sources), null, 2)}\n`,
      });
    },
  };
}
