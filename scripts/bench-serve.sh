#!/usr/bin/env bash
# Prints figures for `qaymora serve`: the time from starting the server to the first paint of the
# screens in headless chromium (process start plus the page's paint timing; median of RUNS), one
# bridge call (app_info) round trip over HTTP against the JSON-lines bridge of `invoke --stdio`
# (median of CALLS each), and how much the embedded screens add to the executable. Not a test:
# it asserts nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
calls=${CALLS:-1000}
"$root/scripts/build.sh" release --target qaymora >/dev/null
exe="$root/build/release/src/qaymora"
source "$root/scripts/bench-lib.sh"
bench_require bench-serve node size

cat >"$work/bench.mjs" <<'JS'
import { spawn } from 'node:child_process';
import http from 'node:http';
import { createInterface } from 'node:readline';
import { pathToFileURL } from 'node:url';

const [harnessPath, exe, runs, calls] = process.argv.slice(2);
process.env.QAYMORA_CLI = exe;
const { startServe, chromiumPath, chromiumArgs } = await import(pathToFileURL(harnessPath).href);
const { createRequire } = await import('node:module');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Start to first paint. The browser and its tab are already open, as they would be for a person
// who starts the server: the figure is the server's start plus the page's own paint timing.
const require = createRequire(new URL('../../ui/package.json', pathToFileURL(harnessPath)));
const { chromium } = require('playwright-core');
const browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs, headless: true });
const totals = [], ready = [], paint = [];
for (let i = 0; i < Number(runs); i++) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const start = Date.now();
  const serve = await startServe();
  const listening = Date.now();
  await page.goto(serve.appUrl);
  await page.waitForFunction(() => performance.getEntriesByType('paint').length > 0);
  const first = await page.evaluate(() => {
    const entries = performance.getEntriesByType('paint');
    const fcp = entries.find((e) => e.name === 'first-contentful-paint') ?? entries[0];
    return { at: performance.timeOrigin + fcp.startTime, sinceNavigation: fcp.startTime };
  });
  totals.push(first.at - start);
  ready.push(listening - start);
  paint.push(first.sinceNavigation);
  await context.close();
  await serve.stop();
}
await browser.close();
console.log(`start to first paint, ${runs} runs: median ${median(totals).toFixed(0)} ms ` +
  `(server up ${median(ready).toFixed(0)} ms; navigation to first contentful paint ${median(paint).toFixed(0)} ms)`);

// One call's round trip, sequential calls on one connection.
const n = Number(calls);
const serve = await startServe();
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
const body = JSON.stringify({ command: 'app_info', args: {} });
const post = () => new Promise((done, fail) => {
  const req = http.request(`${serve.baseUrl}api/invoke`, {
    method: 'POST', agent,
    headers: { 'Content-Type': 'application/json', 'X-Qaymora-Token': serve.token, 'Content-Length': Buffer.byteLength(body) },
  }, (res) => { let text = ''; res.on('data', (c) => (text += c)); res.on('end', () => (JSON.parse(text).ok ? done() : fail(new Error(text)))); });
  req.on('error', fail);
  req.end(body);
});
const timeCalls = async (call) => {
  for (let i = 0; i < 20; i++) await call();
  const samples = [];
  for (let i = 0; i < n; i++) {
    const t = process.hrtime.bigint();
    await call();
    samples.push(Number(process.hrtime.bigint() - t) / 1000);
  }
  return median(samples);
};
const overHttp = await timeCalls(post);
agent.destroy();
await serve.stop();

const child = spawn(exe, ['invoke', '--stdio'], { stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: child.stdout });
let waiting = null;
lines.on('line', (line) => waiting?.(line));
let id = 0;
const stdio = () => new Promise((done, fail) => {
  waiting = (line) => (JSON.parse(line).ok ? done() : fail(new Error(line)));
  child.stdin.write(JSON.stringify({ id: ++id, command: 'app_info', args: {} }) + '\n');
});
const overStdio = await timeCalls(stdio);
child.stdin.end();
console.log(`app_info round trip, median of ${n}: HTTP ${overHttp.toFixed(0)} µs · invoke --stdio ${overStdio.toFixed(0)} µs`);
JS
XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/data" \
  node "$work/bench.mjs" "$root/tests/e2e/harness.mjs" "$exe" "$runs" "$calls"

# The screens live in one object; its data is what they add to the executable.
dist="$root/build/release/src/ui-dist"
object=$(find "$root/build/release/src" -name 'ui_assets_data.cpp.o' | head -1)
files=$(find "$dist" -type f | wc -l)
bytes=$(find "$dist" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
added=$(size -A "$object" | awk '$1 ~ /^\.(rodata|data)/ {s += $2} END {print s}')
echo "executable: $(stat -c %s "$exe") bytes; the embedded UI adds $added bytes" \
  "($files files of $bytes bytes)"
