// The web figures of make bench, from one run: the demo page's download
// (index.wasm + index.js, gzipped at level 9) and one Draw of the demo's
// gauge in the page (headless Chromium) against the native Draw of the same
// state from this run's gleamgauge-bench (BM_Draw_Normal and BM_Draw_Marquee
// at 273 x 17).
//
//   node bench/web-figures.mjs WEB_BUILD GAUGE_JSON OUTPUT_JSON
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { Browser } from '../tests/web/cdp.mjs';
import { serve } from '../tests/web/serve.mjs';

const [webBuild, gaugeJson, outputJson] = process.argv.slice(2);
if (!webBuild || !gaugeJson || !outputJson) {
  console.error('usage: node bench/web-figures.mjs WEB_BUILD GAUGE_JSON OUTPUT_JSON');
  process.exit(2);
}

const gzipped = (name) => gzipSync(readFileSync(join(webBuild, name)), { level: 9 }).length;
const download = { wasm: gzipped('index.wasm'), js: gzipped('index.js') };
download.total = download.wasm + download.js;

// Microseconds per Draw natively, from Google Benchmark's JSON.
const scale = { ns: 1e-3, us: 1, ms: 1e3, s: 1e6 };
const native = {};
for (const b of JSON.parse(readFileSync(gaugeJson, 'utf8')).benchmarks) {
  for (const state of ['Normal', 'Marquee']) {
    if (b.name === `BM_Draw_${state}/273/17`) native[state] = b.real_time * scale[b.time_unit];
  }
}

const server = await serve(webBuild);
const browser = await Browser.launch();
const watchdog = setTimeout(() => { console.error('web figures: no end after 120 s'); process.exit(1); }, 120000);
const page = { Normal: null, Marquee: null };
try {
  const tab = await browser.newPage();
  await tab.goto(`${server.url}/index.html`);
  const deadline = Date.now() + 10000;
  while (!(await tab.evaluate('!!(window.Module && Module.calledRun)'))) {
    if (Date.now() > deadline) throw new Error('the page did not start');
    await new Promise((r) => setTimeout(r, 25));
  }
  // The best of several rounds once the code is warm (optimised tiers).
  for (const [state, marquee] of [['Normal', 0], ['Marquee', 1]]) {
    await tab.evaluate(`Module._gleam_demo_draw_us(${marquee}, 3000)`);
    const rounds = [];
    for (let i = 0; i < 7; ++i) rounds.push(await tab.evaluate(`Module._gleam_demo_draw_us(${marquee}, 2000)`));
    page[state] = Math.min(...rounds);
  }
} finally {
  clearTimeout(watchdog);
  await browser.close();
  server.close();
}

const kib = (bytes) => (bytes / 1024).toFixed(1);
console.log(`demo page download, gzipped: ${kib(download.total)} KiB (wasm ${kib(download.wasm)}, js ${kib(download.js)});` +
  ' goal <= 150 KiB, limit 200 KiB');
const paint = {};
for (const state of ['Normal', 'Marquee']) {
  const ratio = native[state] ? page[state] / native[state] : null;
  paint[state] = { page_us: page[state], native_us: native[state] ?? null, ratio };
  console.log(`Draw ${state.toLowerCase()}, 273 x 17: page ${page[state].toFixed(2)} us, native ` +
    `${native[state]?.toFixed(2) ?? '?'} us, ratio ${ratio?.toFixed(2) ?? '?'} (goal <= 1.5)`);
}
writeFileSync(outputJson, JSON.stringify({ download_gzip_bytes: download, draw: paint }, null, 2) + '\n');
console.log(`written: ${outputJson}`);
