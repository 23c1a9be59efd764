import { it } from 'node:test';
import { closeBrowser, openBrowser, useDriver } from '../src/harness.ts';
import { waitFor } from '../src/wait.ts';

// Time from navigation start to the chrome's "hydrated" mark in the real window, over several
// fresh launches (each with the stored state the previous one left).
const RUNS = Number(process.env['ORLAYA_BENCH_RUNS'] ?? 5);
const driver = useDriver();

it(`chrome hydration over ${RUNS} launches`, { timeout: 60_000 * RUNS }, async () => {
  const times: number[] = [];
  for (let run = 0; run < RUNS; run += 1) {
    const browser = await openBrowser(driver());
    try {
      const time = await waitFor(
        'the hydrated mark',
        () => browser.session.execute<number | null>("return performance.getEntriesByName('hydrated')[0]?.startTime ?? null"),
        (value) => value !== null,
      );
      times.push(time ?? NaN);
    } finally {
      await closeBrowser(browser);
    }
  }
  const sorted = [...times].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)] ?? NaN;
  console.log(`ui/hydrated_ms runs=${RUNS} median=${median.toFixed(1)} min=${sorted[0]?.toFixed(1)} max=${sorted.at(-1)?.toFixed(1)}`);
});
