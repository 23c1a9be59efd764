// Times Node's built-in URL over the same inputs as orlaya_url_bench and prints both figures
// and their ratio. Usage: node node_baseline.mjs <dir with wpt.json, generated.json, ours.json>
import { readFileSync } from "node:fs";
import { join } from "node:path";

const dir = process.argv[2];
const wpt = JSON.parse(readFileSync(join(dir, "wpt.json"), "utf8"));
const generated = JSON.parse(readFileSync(join(dir, "generated.json"), "utf8"));
const ours = JSON.parse(readFileSync(join(dir, "ours.json"), "utf8"));

// Runs fn over the inputs repeatedly for about a second after a warm-up; returns ns per URL.
function time(inputs, fn) {
  let sink = 0;
  for (let i = 0; i < 20; i++) for (const x of inputs) sink += fn(x);
  let rounds = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  do {
    for (const x of inputs) sink += fn(x);
    rounds++;
    elapsed = process.hrtime.bigint() - start;
  } while (elapsed < 1_000_000_000n);
  if (sink === 42) console.log("");
  return Number(elapsed) / (rounds * inputs.length);
}

const node = {
  BM_ParseConformanceInputs: time(wpt, ([input, base]) =>
    (base === null ? new URL(input) : new URL(input, base)).href.length),
  BM_ParseGeneratedAddresses: time(generated, (input) => new URL(input).href.length),
};

console.log("\ngroup                          ours ns/URL   node URL ns/URL   ours/node   allocs/URL");
for (const b of ours.benchmarks) {
  const mine = b.ns_per_url * 1e9;
  const base = node[b.name];
  console.log(
    `${b.name.padEnd(30)} ${mine.toFixed(1).padStart(11)} ${base.toFixed(1).padStart(17)} ` +
      `${(mine / base).toFixed(2).padStart(11)} ${b.allocs_per_url.toFixed(2).padStart(12)}`,
  );
}
