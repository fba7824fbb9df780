// The peer of protocol_bench's BM_DecodeSpectrum and BM_EncodeSpectrum: node's JSON.parse and
// JSON.stringify of the same spectrum text, which protocol_bench writes beside itself (or to
// SPECTRUM_BENCH_JSON). Run by hand, never in CI; no dependencies:
//
//   node bench/peers/records.mjs [path/to/spectrum.json]
//
// Each round runs in a fresh process; the median of five rounds is printed, in milliseconds.
// Reading the file and decoding its UTF-8 stay outside the timed part, as in the benchmark.

import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const rounds = 5;
const here = dirname(fileURLToPath(import.meta.url));
const defaultPath = resolve(here, '../../build/bench/spectrum.json');

function round(path) {
    const text = readFileSync(path, 'utf8');
    const parseStart = performance.now();
    const value = JSON.parse(text);
    const parseEnd = performance.now();
    const written = JSON.stringify(value);
    const stringifyEnd = performance.now();
    if (written.length === 0)
        throw new Error('nothing written');
    return { parseMs: parseEnd - parseStart, stringifyMs: stringifyEnd - parseEnd };
}

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
}

const args = process.argv.slice(2);
if (args[0] === '--round') {
    process.stdout.write(JSON.stringify(round(args[1])));
} else {
    const path = resolve(args[0] ?? process.env.SPECTRUM_BENCH_JSON ?? defaultPath);
    const results = [];
    for (let index = 0; index < rounds; ++index) {
        const output = execFileSync(process.execPath,
                                    [fileURLToPath(import.meta.url), '--round', path],
                                    { encoding: 'utf8', maxBuffer: 1 << 20 });
        results.push(JSON.parse(output));
    }
    const megabytes = readFileSync(path).length / 1e6;
    console.log(`text: ${path} (${megabytes.toFixed(1)} MB), median of ${rounds} fresh processes`);
    console.log(`JSON.parse      ${median(results.map(r => r.parseMs)).toFixed(1)} ms`);
    console.log(`JSON.stringify  ${median(results.map(r => r.stringifyMs)).toFixed(1)} ms`);
}
