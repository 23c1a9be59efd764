import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import preact from '@preact/preset-vite';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { packageSocialConsole } from './social-console/package-plugin';

const here = (name: string): string => fileURLToPath(new URL(name, import.meta.url));

// The deployment profile fixes the service addresses at build time; the native build reads the same file.
const profileName = process.env['ORLAYA_DEPLOYMENT'] ?? 'local';
// A filled-in profile wins over its template, so a release build never ships placeholders by accident.
const profileFile = here(`../../../config/deployment/${profileName}.json`);
const profilePath = existsSync(profileFile) ? profileFile : here(`../../../config/deployment/${profileName}.template.json`);
const profile = JSON.parse(readFileSync(profilePath, 'utf8')) as { planningServiceUrl?: string };
// The console needs only the planning-service address; the rest of the profile stays out of it.
const consoleDefine = { __ORLAYA_DEPLOYMENT__: JSON.stringify({ planningServiceUrl: profile.planningServiceUrl }) };

// The interface fonts are found only once the styles meet rendered text; naming their files in the
// head loads them alongside the script, so the first paint has them instead of fallback fonts.
function preloadInterfaceFonts(): Plugin {
  return {
    name: 'orlaya-preload-interface-fonts',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        if (!context.bundle || !context.filename.endsWith('index.html')) return [];
        return Object.keys(context.bundle)
          .filter((file) => /\/(dm-sans-latin-\d+|jetbrains-mono-latin-400)-normal-[^/]*\.woff2$/.test(file))
          .map((file) => ({
            tag: 'link',
            attrs: { rel: 'preload', as: 'font', type: 'font/woff2', href: `/${file}`, crossorigin: '' },
            injectTo: 'head' as const,
          }));
      },
    },
  };
}

export default defineConfig({
  define: {
    __ORLAYA_DEPLOYMENT__: JSON.stringify(profile),
  },
  // Builds started from another folder (the native build) still resolve from here.
  root: here('.'),
  plugins: [preact(), preloadInterfaceFonts(), packageSocialConsole(here('./social-console'), consoleDefine)],
  // The chrome is served from the root of the shell's own origin and, in development, of the dev server.
  base: '/',
  build: {
    outDir: 'dist',
    target: 'es2022',
    // The shell's web engine loads module preloads natively.
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        chrome: here('./index.html'),
        session: here('./e2e-session.html'),
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}', 'test-setup/**/*.test.ts', 'social-console/**/*.test.ts'],
    setupFiles: ['test-setup/no-public-lookups.ts'],
    restoreMocks: true,
  },
});
