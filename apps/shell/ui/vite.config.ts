import { fileURLToPath } from 'node:url';
import preact from '@preact/preset-vite';
import { defineConfig } from 'vitest/config';

const here = (name: string): string => fileURLToPath(new URL(name, import.meta.url));

export default defineConfig({
  // Builds started from another folder (the native build) still resolve from here.
  root: here('.'),
  plugins: [preact()],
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
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
  },
});
