// Times quill-delta 5 on the very inputs of our Delta benchmark, to compare the two. Run by hand,
// never in CI:
//
//   (cd bench/peers && npm ci)           # once: quill-delta as package-lock.json pins it
//   cmake --build build --target delta_bench
//   node bench/peers/delta.mjs --ours build/bench/delta_bench
//
// With --ours, our benchmark program runs first (its compose and invert benchmarks, median of
// five repetitions); it writes the documents and edits as JSON text into the fixture directory
// (--dir, default build/bench). Then quill-delta reads the same files, its results are checked
// against ours, and it runs the same compose and invert in a loop: five rounds of at least half
// a second each, the median taken. Each of its measurements runs in a node process of its own:
// code the JIT compiled for one operation slows the next one down (invert took four times as
// long after compose). One table shows both, their ratio, and each side's 10,000 to 1,000
// operation ratio. Without --ours only quill-delta's figures are printed, from files an earlier
// run of build/bench/delta_bench left.
//
// The 1 MB document (delta_megabyte.json) is read and written the way a web editor does it:
// JSON.parse into a quill-delta Delta, and JSON.stringify of its operations, which must give
// our text back byte for byte. Compared with BM_ParseOneMegabyte, BM_WriteOneMegabyte and
// BM_ParseAndWriteOneMegabyte, each measured in a node process of its own as above; node's heap
// stays with it between rounds, as ours does in those three. Our parse+write with the heap
// handed back after every round (BM_ParseAndWriteOneMegabyteIntoFreshMemory) is printed beside
// them, against the same node figure.

import Delta from 'quill-delta';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { isDeepStrictEqual } from 'node:util';

const sizes = [1000, 10000];
const rounds = 5;
const roundMs = 500;

function option(name, fallback) {
    const at = process.argv.indexOf(name);
    return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

const dir = resolve(option('--dir', 'build/bench'));
const ours = option('--ours', null);

const read = (what, size) =>
    JSON.parse(readFileSync(join(dir, `delta_${what}_${size}.json`), 'utf8'));

// Our figures: the median of five repetitions, in microseconds, by benchmark name.
function runOurs() {
    const output = execFileSync(
        ours,
        [
            '--benchmark_filter=SmallEdit|OneMegabyte',
            `--benchmark_repetitions=${rounds}`,
            '--benchmark_report_aggregates_only=true',
            `--benchmark_min_time=${roundMs / 1000}`,
            '--benchmark_format=json',
        ],
        { env: { ...process.env, DELTA_BENCH_DIR: dir }, maxBuffer: 1 << 24 },
    );
    const scale = { ns: 1e-3, us: 1, ms: 1e3, s: 1e6 };
    const figures = {};
    // A counter that is always 0 has no coefficient of variation: Google Benchmark writes NaN.
    const report = JSON.parse(output.toString().replaceAll(': NaN', ': null'));
    for (const run of report.benchmarks)
        if (run.aggregate_name === 'median')
            figures[run.run_name] = run.real_time * scale[run.time_unit];
    return figures;
}

let sink = 0;

// What a result adds to the checksum: a text's length, a Delta's count of operations.
const sizeOf = (result) => (typeof result === 'string' ? result.length : result.ops.length);

function elapsedMs(operation, iterations) {
    const start = process.hrtime.bigint();
    for (let index = 0; index < iterations; ++index)
        sink += sizeOf(operation());
    return Number(process.hrtime.bigint() - start) / 1e6;
}

// Microseconds per call: the median of five rounds, each at least roundMs long.
function time(operation) {
    let iterations = 1;
    let ms = elapsedMs(operation, iterations);
    while (ms < 50) {
        iterations *= 2;
        ms = elapsedMs(operation, iterations);
    }
    iterations = Math.ceil((iterations * roundMs) / ms);
    const perCall = [];
    for (let round = 0; round < rounds; ++round)
        perCall.push((elapsedMs(operation, iterations) * 1000) / iterations);
    perCall.sort((a, b) => a - b);
    return perCall[Math.floor(rounds / 2)];
}

// Undefined fields dropped, as JSON has none.
const plain = (ops) => JSON.parse(JSON.stringify(ops));

// Each with our benchmark's name and the file of our result.
const operations = {
    compose: {
        name: 'BM_ComposeSmallEdit',
        same: 'composed',
        run: (doc, edit) => doc.compose(edit),
    },
    invert: {
        name: 'BM_InvertSmallEdit',
        same: 'inverted',
        run: (doc, edit) => edit.invert(doc),
    },
};

// One measurement, in the process a run below starts: prints microseconds per call.
function measure(operation, size) {
    const doc = new Delta(read('doc', size));
    const edit = new Delta(read('edit', size));
    const { run, same } = operations[operation];
    const call = () => run(doc, edit);
    if (!isDeepStrictEqual(plain(call().ops), read(same, size)))
        throw new Error(`quill-delta's ${operation} of ${size} operations differs from ours`);
    console.log(JSON.stringify({ microseconds: time(call), checksum: sink }));
}

// The 1 MB document read, written, and both, as our benchmarks of those names do.
const megabyteOperations = {
    parse: { name: 'BM_ParseOneMegabyte', run: (text) => () => new Delta(JSON.parse(text)) },
    write: {
        name: 'BM_WriteOneMegabyte',
        run: (text) => {
            const doc = new Delta(JSON.parse(text));
            return () => JSON.stringify(doc.ops);
        },
    },
    'parse+write': {
        name: 'BM_ParseAndWriteOneMegabyte',
        run: (text) => () => JSON.stringify(new Delta(JSON.parse(text)).ops),
    },
};

function measureMegabyte(operation) {
    const text = readFileSync(join(dir, 'delta_megabyte.json'), 'utf8');
    if (JSON.stringify(new Delta(JSON.parse(text)).ops) !== text)
        throw new Error('node writes the 1 MB document otherwise than ours');
    console.log(JSON.stringify({ microseconds: time(megabyteOperations[operation].run(text)),
                                 checksum: sink }));
}

const measuring = process.argv.indexOf('--measure');
if (measuring >= 0) {
    if (process.argv[measuring + 1] === 'megabyte')
        measureMegabyte(process.argv[measuring + 2]);
    else
        measure(process.argv[measuring + 1], Number(process.argv[measuring + 2]));
    process.exit(0);
}

const oursFigures = ours ? runOurs() : null;
const rows = [];
for (const size of sizes) {
    for (const [operation, { name }] of Object.entries(operations)) {
        const output = execFileSync(process.execPath, [
            fileURLToPath(import.meta.url),
            '--dir',
            dir,
            '--measure',
            operation,
            String(size),
        ]);
        const { microseconds, checksum } = JSON.parse(output);
        sink += checksum;
        const our = oursFigures ? oursFigures[`${name}/${size}`] : undefined;
        rows.push({ operation, size, our, quill: microseconds });
    }
}

const format = (value) => (value === undefined ? '-' : value.toFixed(2));
console.log('| operation | document ops | ours (µs) | quill-delta (µs) | ours / quill-delta |');
console.log('|---|---:|---:|---:|---:|');
for (const { operation, size, our, quill } of rows)
    console.log(
        `| ${operation} | ${size} | ${format(our)} | ${format(quill)} | ${
            our === undefined ? '-' : (our / quill).toFixed(3)
        } |`,
    );
console.log('');
for (const operation of ['compose', 'invert']) {
    const [small, large] = sizes.map((size) =>
        rows.find((row) => row.operation === operation && row.size === size),
    );
    const ratio = (a, b) => (a === undefined ? '-' : (b / a).toFixed(2));
    console.log(
        `${operation} ${sizes[1]} / ${sizes[0]} ops: ours ${ratio(small.our, large.our)}, ` +
            `quill-delta ${ratio(small.quill, large.quill)}`,
    );
}

const megabyteRows = [];
for (const [operation, { name }] of Object.entries(megabyteOperations)) {
    const output = execFileSync(process.execPath, [
        fileURLToPath(import.meta.url),
        '--dir',
        dir,
        '--measure',
        'megabyte',
        operation,
    ]);
    const { microseconds, checksum } = JSON.parse(output);
    sink += checksum;
    const our = oursFigures ? oursFigures[name] : undefined;
    megabyteRows.push({ operation, our, node: microseconds / 1000 });
}
// Our other reading of parse+write: the parsed Delta's heap handed back to the system after
// every round and faulted in again, held against the same node figure.
const nodeParseAndWrite = megabyteRows.find((row) => row.operation === 'parse+write').node;
megabyteRows.push({
    operation: 'parse+write, heap handed back each round',
    our: oursFigures ? oursFigures.BM_ParseAndWriteOneMegabyteIntoFreshMemory : undefined,
    node: nodeParseAndWrite,
});
console.log('');
console.log('| 1 MB document | ours (ms) | node JSON + quill-delta (ms) | ours / node |');
console.log('|---|---:|---:|---:|');
for (const { operation, our, node } of megabyteRows)
    console.log(
        `| ${operation} | ${our === undefined ? '-' : (our / 1000).toFixed(2)} | ${node.toFixed(
            2,
        )} | ${our === undefined ? '-' : (our / 1000 / node).toFixed(3)} |`,
    );
console.log(`(results agree; checksum ${sink})`);
