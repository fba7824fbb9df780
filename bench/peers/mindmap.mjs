// Times d3-hierarchy's tree() on the very tree of our mind map layout benchmark, to compare the
// two. Run by hand, never in CI:
//
//   (cd bench/peers && npm ci)              # once: d3-hierarchy as package-lock.json pins it
//   cmake --build build --target mind_map_bench
//   node bench/peers/mindmap.mjs --ours build/bench/mind_map_bench
//
// With --ours, our benchmark program runs first (its layout benchmarks and the index of the laid
// out tree, median of five repetitions); it writes the tree as parent indexes, with the measured
// sizes, to build/bench/mindmap_tree.json (--tree). Then d3 builds its hierarchy of the same tree
// with stratify() (ids and parent ids, as our index reads them from the nodes) and lays it out,
// several roots under one hidden root, each node as large as the largest chip: five rounds of at
// least half a second each, the median taken. The figures show both and their ratio, for the
// layout alone and for the index and the layout together. Without --ours only d3's figures are
// printed, from the file an earlier run of build/bench/mind_map_bench left.

import { stratify, tree } from 'd3-hierarchy';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const rounds = 5;
const roundMs = 500;

function option(name, fallback) {
    const at = process.argv.indexOf(name);
    return at >= 0 ? process.argv[at + 1] : fallback;
}

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
}

function oursMs(program) {
    const out = execFileSync(resolve(program), [
        '--benchmark_filter=Layout',
        `--benchmark_repetitions=${rounds}`,
        '--benchmark_report_aggregates_only=true',
        `--benchmark_min_time=${roundMs / 1000}`,
        '--benchmark_format=json',
    ], { encoding: 'utf8', maxBuffer: 64 << 20 });
    const figures = {};
    for (const run of JSON.parse(out).benchmarks) {
        if (run.aggregate_name !== 'median')
            continue;
        const toMs = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[run.time_unit];
        figures[run.run_name] = run.real_time * toMs;
    }
    return figures;
}

const ours = option('--ours', null);
const ourFigures = ours ? oursMs(ours) : {};
const file = option('--tree', 'build/bench/mindmap_tree.json');
const shape = JSON.parse(readFileSync(file, 'utf8'));

const rows = [{ id: 'root', parentId: null }];
shape.parents.forEach((parent, i) =>
    rows.push({ id: String(i), parentId: parent < 0 ? 'root' : String(parent) }));
const hierarchy = stratify()(rows);
const stratifyRows = stratify();
let width = 0;
let height = 0;
for (const [w, h] of shape.sizes) {
    width = Math.max(width, w);
    height = Math.max(height, h);
}
// Left to right, as our map grows: d3's x is our y.
const layout = tree().nodeSize([height, width + 50]);

// Milliseconds a call: the median of five rounds, each at least roundMs long.
function timeMs(run) {
    const times = [];
    for (let round = 0; round < rounds; ++round) {
        let runs = 0;
        const start = performance.now();
        let elapsed = 0;
        do {
            run();
            ++runs;
            elapsed = performance.now() - start;
        } while (elapsed < roundMs);
        times.push(elapsed / runs);
    }
    return median(times);
}

let built = 0;
const stratifyMs = timeMs(() => { built += stratifyRows(rows).height; });
const d3Ms = timeMs(() => layout(hierarchy));

console.log(`nodes: ${shape.parents.length}`);
console.log(`d3-hierarchy stratify(): ${stratifyMs.toFixed(3)} ms`);
console.log(`d3-hierarchy tree(): ${d3Ms.toFixed(3)} ms`);
for (const [name, ms] of Object.entries(ourFigures)) {
    const peer = name === 'BM_BuildIndexForLayout' ? stratifyMs : d3Ms;
    console.log(`${name}: ${ms.toFixed(3)} ms (ours / d3 = ${(ms / peer).toFixed(2)})`);
}
const ourIndex = ourFigures.BM_BuildIndexForLayout;
const ourLayout = ourFigures.BM_LayoutMindmap;
if (ourIndex !== undefined && ourLayout !== undefined) {
    const ours = ourIndex + ourLayout;
    const peers = stratifyMs + d3Ms;
    console.log(`index + layout: ${ours.toFixed(3)} ms; stratify() + tree(): ${peers.toFixed(3)} ms ` +
                `(ours / d3 = ${(ours / peers).toFixed(2)})`);
}
if (built === 0)
    throw new Error('stratify() built nothing');
