// Node's built-in URL as the baseline for orlaya_url_bench, over the same input files.
//   node node_baseline.mjs filter DIR   drops from DIR/wpt.json and DIR/generated.json the
//                                       inputs Node rejects, so both sides time the same set
//   node node_baseline.mjs time DIR     times Node and prints it beside DIR/ours.json
import {readFileSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';

const [mode, dir] = process.argv.slice(2);
const read = (name) => JSON.parse(readFileSync(join(dir, name), 'utf8'));
// Not URL.canParse: once optimised, Node 20's canParse answers false for some non-ASCII input.
const parses = ([input, base]) => {
    try {
        return new URL(input, base ?? undefined) !== null;
    } catch {
        return false;
    }
};

if (mode === 'filter') {
    for (const [name, toPair] of [['wpt.json', (x) => x], ['generated.json', (x) => [x, null]]]) {
        const all = read(name);
        const kept = all.filter((x) => parses(toPair(x)));
        const dropped = all.filter((x) => !parses(toPair(x)));
        writeFileSync(join(dir, name), JSON.stringify(kept));
        console.log(
            `${name}: ${kept.length} inputs; left out ${dropped.length} that Node rejects: ` +
            JSON.stringify(dropped.map((x) => toPair(x)[0])));
    }
    process.exit(0);
}

const wpt = read('wpt.json');
const generated = read('generated.json');
const ours = read('ours.json');

// Runs fn over the inputs repeatedly for about a second after a warm-up; returns ns per URL.
function time(inputs, fn) {
    let sink = 0;
    for (let i = 0; i < 20; i++)
        for (const x of inputs)
            sink += fn(x);
    let rounds = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0n;
    do {
        for (const x of inputs)
            sink += fn(x);
        rounds++;
        elapsed = process.hrtime.bigint() - start;
    } while (elapsed < 1_000_000_000n);
    if (sink === 42)
        console.log('');
    return Number(elapsed) / (rounds * inputs.length);
}

const node = {
    BM_ParseConformanceInputs: time(
        wpt,
        ([input, base]) => (base === null ? new URL(input) : new URL(input, base)).href.length),
    BM_ParseGeneratedAddresses: time(generated, (input) => new URL(input).href.length),
};

console.log(
    '\ngroup                          ours ns/URL   node URL ns/URL   ours/node   allocs/URL');
for (const b of ours.benchmarks) {
    const name = b.name.split('/')[0];  // without the "/real_time" suffix
    const mine = b.time_per_url * 1e9;
    const base = node[name];
    console.log(
        `${name.padEnd(30)} ${mine.toFixed(1).padStart(11)} ${base.toFixed(1).padStart(17)} ` +
            `${(mine / base).toFixed(2).padStart(11)} ${b.allocs_per_url.toFixed(2).padStart(12)}`,
    );
}
