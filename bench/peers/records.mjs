// The peer of protocol_bench's spectrum decode and encode: node's JSON.parse and JSON.stringify
// of the same spectrum text, which protocol_bench writes beside itself (or to
// SPECTRUM_BENCH_JSON). Run by hand, never in CI; no dependencies:
//
//   node bench/peers/records.mjs [--ours path/to/protocol_bench] [path/to/spectrum.json]
//
// Two pairs, each side measured alike:
// - warm: repeated in one process, the first rounds left out (node: three, then the median of
//   seven; ours: BM_DecodeSpectrum and BM_EncodeSpectrum, the median of five repetitions);
// - cold: once in a fresh process, the median of five processes (node: JSON.parse; ours:
//   BM_DecodeSpectrumOnce run alone).
// Reading the file and decoding its UTF-8 stay outside the timed part on both sides. Without
// --ours only node's figures are printed. Milliseconds.

import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const processes = 5;
const warmUp = 3;
const warmRounds = 7;
const here = dirname(fileURLToPath(import.meta.url));
const defaultPath = resolve(here, '../../build/bench/spectrum.json');

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
}

function timed(operation) {
    const start = performance.now();
    const result = operation();
    return { ms: performance.now() - start, result };
}

// One JSON.parse in this fresh process.
function coldRound(path) {
    const text = readFileSync(path, 'utf8');
    const { ms, result } = timed(() => JSON.parse(text));
    if (typeof result !== 'object')
        throw new Error('nothing parsed');
    return { parseMs: ms };
}

// JSON.parse and JSON.stringify repeated in this process; each result left to the collector.
function repeatedRounds(path) {
    const text = readFileSync(path, 'utf8');
    const parses = [];
    const stringifies = [];
    for (let round = 0; round < warmUp + warmRounds; ++round) {
        const parsed = timed(() => JSON.parse(text));
        const written = timed(() => JSON.stringify(parsed.result));
        if (written.result.length === 0)
            throw new Error('nothing written');
        if (round >= warmUp) {
            parses.push(parsed.ms);
            stringifies.push(written.ms);
        }
    }
    return { parseMs: median(parses), stringifyMs: median(stringifies) };
}

function runNode(mode, path) {
    const output = execFileSync(process.execPath, [fileURLToPath(import.meta.url), mode, path], {
        encoding: 'utf8',
        maxBuffer: 1 << 20,
    });
    return JSON.parse(output);
}

// Our benchmarks' real times in milliseconds by name (medians where repeated).
function runOurs(ours, path, filter, repetitions) {
    const args = [`--benchmark_filter=${filter}`, '--benchmark_format=json'];
    if (repetitions > 1)
        args.push(`--benchmark_repetitions=${repetitions}`,
                  '--benchmark_report_aggregates_only=true');
    const output = execFileSync(ours, args, {
        env: { ...process.env, SPECTRUM_BENCH_JSON: path },
        maxBuffer: 1 << 24,
    });
    // A counter that is always 0 has no coefficient of variation: Google Benchmark writes NaN.
    const report = JSON.parse(output.toString().replaceAll(': NaN', ': null'));
    const scale = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 };
    const figures = {};
    for (const run of report.benchmarks) {
        if (run.error_occurred)
            throw new Error(`${run.name}: ${run.error_message}`);
        // A benchmark of fixed iterations is named with them: "…/iterations:1".
        const name = run.run_name.replace(/\/iterations:\d+$/, '');
        if (repetitions === 1 || run.aggregate_name === 'median')
            figures[name] = run.real_time * scale[run.time_unit];
    }
    return figures;
}

const args = process.argv.slice(2);
if (args[0] === '--cold') {
    process.stdout.write(JSON.stringify(coldRound(args[1])));
} else if (args[0] === '--warm') {
    process.stdout.write(JSON.stringify(repeatedRounds(args[1])));
} else {
    const oursAt = args.indexOf('--ours');
    const ours = oursAt >= 0 ? resolve(args[oursAt + 1]) : null;
    const rest = oursAt >= 0 ? args.filter((_, index) => index !== oursAt && index !== oursAt + 1)
                             : args;
    const path = resolve(rest[0] ?? process.env.SPECTRUM_BENCH_JSON ?? defaultPath);
    // Ours first: its warm run writes the text the rest reads.
    const oursWarm = ours ? runOurs(ours, path, '^BM_(De|En)codeSpectrum$', 5) : null;
    const oursCold = ours
        ? median(Array.from({ length: processes },
                            () => runOurs(ours, path, '^BM_DecodeSpectrumOnce/', 1)
                                      .BM_DecodeSpectrumOnce))
        : undefined;
    const nodeWarm = runNode('--warm', path);
    const nodeCold = median(
        Array.from({ length: processes }, () => runNode('--cold', path).parseMs));
    const megabytes = readFileSync(path).length / 1e6;
    console.log(`text: ${path} (${megabytes.toFixed(1)} MB)`);
    console.log('| pair | ours (ms) | node (ms) | ours / node |');
    console.log('|---|---:|---:|---:|');
    const figure = (value, digits) => (value === undefined ? '-' : value.toFixed(digits));
    const row = (name, our, node) =>
        console.log(`| ${name} | ${figure(our, 1)} | ${node.toFixed(1)} | ${
            figure(our === undefined ? undefined : our / node, 2)} |`);
    row('decode, warm: repeated in one process', oursWarm?.BM_DecodeSpectrum, nodeWarm.parseMs);
    row(`decode, cold: once in a fresh process, median of ${processes}`, oursCold, nodeCold);
    row('encode, warm: repeated in one process', oursWarm?.BM_EncodeSpectrum,
        nodeWarm.stringifyMs);
}
