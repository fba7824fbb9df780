// Times KaTeX's renderToString on the formulas of our TeX benchmark (bench/data/formulas.tex), to
// compare with build-rel/bench/tex_bench's parse and layout. Run by hand, never in CI:
//
//   (cd bench/peers && npm ci)           # once: katex as package-lock.json pins it
//   node bench/peers/katex_bench.js
//
// Each line is rendered 2,000 times to warm the JIT, then 5,000 times timed; then all twenty
// lines together the same way. Prints microseconds per rendering.

import katex from 'katex';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const warmups = 2000;
const runs = 5000;
const here = dirname(fileURLToPath(import.meta.url));
const lines = readFileSync(join(here, '..', 'data', 'formulas.tex'), 'utf8')
    .split('\n')
    .filter((line) => line.length > 0);

function render(latex) {
    return katex.renderToString(latex, { displayMode: true, throwOnError: true });
}

function time(work) {
    for (let i = 0; i < warmups; ++i) work();
    const start = process.hrtime.bigint();
    for (let i = 0; i < runs; ++i) work();
    return Number(process.hrtime.bigint() - start) / 1000 / runs;
}

let sink = 0;
console.log('katex ' + JSON.parse(readFileSync(join(here, 'node_modules', 'katex', 'package.json'), 'utf8')).version);
lines.forEach((latex, index) => {
    const micros = time(() => { sink += render(latex).length; });
    console.log(`${String(index).padStart(2)}  ${micros.toFixed(2).padStart(8)} µs  ${latex}`);
});
const all = time(() => { for (const latex of lines) sink += render(latex).length; });
console.log(`all ${all.toFixed(2).padStart(8)} µs  (${lines.length} lines)`);
if (sink === 0) console.log('nothing rendered');
