// Figures of the desktop window under Xvfb (prints them; asserts nothing):
//   start      spawn → page loaded and painted; spawn → audit screen painted (splash skipped)
//   memory     resident memory of the whole process tree (RSS and PSS) after the sample audit
//   round trip `app_info` through the WebKit bridge, median and 95th percentile
// Usage: node bench/desktop.mjs [runs]   (after building qaymora-desktop-test)
import { readFileSync, readdirSync } from 'node:fs';
import { performance } from 'node:perf_hooks';

import { Window, scratchHome, startXvfb } from '../tests/desktop/window.mjs';

const runs = Number(process.argv[2] ?? 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const painted = `await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`;

function tree(root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(name), ppid);
    } catch {
      // Gone meanwhile.
    }
  }
  const pids = [root];
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, ppid] of parents) {
      if (pids.includes(ppid) && !pids.includes(pid)) {
        pids.push(pid);
        grew = true;
      }
    }
  }
  return pids;
}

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

const xvfb = await startXvfb();
try {
  const loaded = [];
  const audit = [];
  for (let i = 0; i < runs; i++) {
    const home = scratchHome();
    const t0 = performance.now();
    const window = await Window.open({ display: xvfb.display, home });
    await window.eval(painted);
    loaded.push(performance.now() - t0);
    await window.eval(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));`);
    await window.waitFor(`return document.querySelector('[data-screen="audit"]')?.hidden === false`, {
      timeout: 10_000,
    });
    await window.eval(painted);
    audit.push(performance.now() - t0);
    await window.kill();
    home.remove();
  }
  console.log(`start: page painted     median ${median(loaded).toFixed(0)} ms (runs: ${loaded.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`start: audit screen     median ${median(audit).toFixed(0)} ms (runs: ${audit.map((x) => x.toFixed(0)).join(', ')}; target 1000)`);

  const home = scratchHome();
  const window = await Window.open({ display: xvfb.display, home });
  try {
    await window.pastSplash('ar');
    await window.auditSample();
    await new Promise((r) => setTimeout(r, 1000));
    let rss = 0;
    let pss = 0;
    const parts = [];
    for (const pid of tree(window.child.pid)) {
      const r = kib(pid, 'status', 'VmRSS');
      const p = kib(pid, 'smaps_rollup', 'Pss');
      rss += r;
      pss += p;
      parts.push(`${comm(pid)} ${(r / 1024).toFixed(0)}/${(p / 1024).toFixed(0)}`);
    }
    console.log(`memory after the sample audit: RSS ${(rss / 1024).toFixed(0)} MB, PSS ${(pss / 1024).toFixed(0)} MB (target 350; RSS/PSS MB by process: ${parts.join(', ')})`);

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
