// Figures of the desktop window under Xvfb beside a bare WebKitGTK window (bench/bare_webkit.c,
// built here) measured in the same run, alternating (prints them; asserts nothing):
//   start      spawn → first page painted (the product's splash; the bare window's empty page,
//              with WebKit's default acceleration policy and drawing in software as the product
//              does), and for the product spawn → audit screen painted with Enter pressed at once
//   memory     PSS and RSS of the whole process tree: the product after the sample audit, the
//              bare window with its page shown
//   libraries  shared objects mapped by each process, and whether a GL driver is among them
//   round trip `app_info` through the WebKit bridge, median and 95th percentile
// Usage: node bench/desktop.mjs [runs]   (after building qaymora-desktop-test)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

import { Window, descendants, scratchHome, startXvfb } from '../tests/desktop/window.mjs';

const runs = Number(process.argv[2] ?? 7);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const list = (xs) => xs.map((x) => x.toFixed(0)).join(', ');
const painted = `await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`;

const here = dirname(fileURLToPath(import.meta.url));
const bare = join(mkdtempSync(join(tmpdir(), 'qaymora-bare-')), 'bare-webkit');
const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1', 'gtk+-3.0'], { encoding: 'utf8' });
execFileSync('cc', ['-O2', '-o', bare, join(here, 'bare_webkit.c'), ...flags.trim().split(/\s+/)]);

function kib(pid, file, field) {
  try {
    const m = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(readFileSync(`/proc/${pid}/${file}`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

function comm(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

function objects(pid) {
  try {
    const maps = readFileSync(`/proc/${pid}/maps`, 'utf8');
    return new Set(maps.split('\n').map((l) => l.split(/\s+/)[5]).filter((p) => p && /\.so(\.|$)/.test(p)));
  } catch {
    return new Set();
  }
}

// RSS and PSS in MB of the window's process tree, and each process's share and libraries.
function footprint(window) {
  let rss = 0;
  let pss = 0;
  const parts = [];
  for (const pid of [window.child.pid, ...descendants(window.child.pid)]) {
    const r = kib(pid, 'status', 'VmRSS');
    const p = kib(pid, 'smaps_rollup', 'Pss');
    rss += r;
    pss += p;
    const libs = [...objects(pid)];
    const gl = libs.some((l) => /swrast_dri|libLLVM/.test(l)) ? ', GL driver' : '';
    parts.push(`${comm(pid)} ${(r / 1024).toFixed(0)}/${(p / 1024).toFixed(0)} MB, ${libs.length} objects${gl}`);
  }
  return { rss: rss / 1024, pss: pss / 1024, parts };
}

const xvfb = await startXvfb();
try {
  const bareStart = [];
  const bareSoftware = [];
  const splash = [];
  const audit = [];
  const startBare = async (args, into) => {
    const home = scratchHome();
    const t0 = performance.now();
    const window = await Window.open({ display: xvfb.display, home, program: bare, args });
    await window.eval(painted);
    into.push(performance.now() - t0);
    await window.kill();
    home.remove();
  };
  for (let i = 0; i < runs; i++) {
    await startBare([], bareStart);
    await startBare(['--no-acceleration'], bareSoftware);
    {
      const home = scratchHome();
      const t0 = performance.now();
      const window = await Window.open({ display: xvfb.display, home });
      await window.eval(painted);
      splash.push(performance.now() - t0);
      await window.eval(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));`);
      await window.waitFor(`return document.querySelector('[data-screen="audit"]')?.hidden === false`, {
        timeout: 10_000,
      });
      await window.eval(painted);
      audit.push(performance.now() - t0);
      await window.kill();
      home.remove();
    }
  }
  const b = median(bareStart);
  const sw = median(bareSoftware);
  const vs = (x) => `${(x / b).toFixed(2)}× the bare window, ${(x / sw).toFixed(2)}× drawing in software`;
  console.log(`start: bare window, empty page painted  median ${b.toFixed(0)} ms (runs: ${list(bareStart)})`);
  console.log(`start: the same, drawing in software    median ${sw.toFixed(0)} ms (runs: ${list(bareSoftware)})`);
  console.log(`start: splash painted                   median ${median(splash).toFixed(0)} ms = ${vs(median(splash))} (runs: ${list(splash)})`);
  console.log(`start: Enter → audit screen painted     median ${median(audit).toFixed(0)} ms = ${vs(median(audit))} (runs: ${list(audit)}; target 1.15×)`);

  let bareMemory;
  {
    const home = scratchHome();
    const window = await Window.open({ display: xvfb.display, home, program: bare });
    await window.eval(painted);
    await new Promise((r) => setTimeout(r, 1000));
    bareMemory = footprint(window);
    await window.kill();
    home.remove();
  }
  console.log(`memory: bare window: PSS ${bareMemory.pss.toFixed(0)} MB, RSS ${bareMemory.rss.toFixed(0)} MB (RSS/PSS by process: ${bareMemory.parts.join('; ')})`);

  const home = scratchHome();
  const window = await Window.open({ display: xvfb.display, home });
  try {
    await window.pastSplash('ar');
    await window.auditSample();
    await new Promise((r) => setTimeout(r, 1000));
    const m = footprint(window);
    console.log(`memory: after the sample audit: PSS ${m.pss.toFixed(0)} MB = ${(m.pss / bareMemory.pss).toFixed(2)}× the bare window, RSS ${m.rss.toFixed(0)} MB (target PSS 1.15×; RSS/PSS by process: ${m.parts.join('; ')})`);

    const times = await window.eval(`
      const post = () => window.webkit.messageHandlers.qaymora.postMessage('{"command":"app_info","args":{}}');
      for (let i = 0; i < 50; i++) await post();
      const times = [];
      for (let i = 0; i < 500; i++) {
        const t = performance.now();
        await post();
        times.push(performance.now() - t);
      }
      return times;`);
    // The page's clock is coarse (whole milliseconds), so the mean over a timed batch says more.
    const batch = await window.eval(`
      const post = () => window.webkit.messageHandlers.qaymora.postMessage('{"command":"app_info","args":{}}');
      const t = performance.now();
      for (let i = 0; i < 1000; i++) await post();
      return (performance.now() - t) / 1000;`);
    console.log(`round trip app_info: median ${median(times).toFixed(3)} ms, p95 ${pct(times, 0.95).toFixed(3)} ms over ${times.length} calls (page clock in whole ms); mean ${batch.toFixed(3)} ms over 1000 calls (target 2)`);
  } finally {
    await window.kill();
    home.remove();
  }
} finally {
  xvfb.stop();
}
