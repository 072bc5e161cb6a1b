// Prints figures of the screens in a real browser against `qaymora serve`: the size of the built
// UI (gzipped JS + CSS, fonts apart), the time from the core's audit answer to the result view
// painted, and the time of a language switch with the result shown (closed, and with the largest
// pillar open). Medians of RUNS. Not a test: it asserts nothing.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import { launch, repoRoot } from '../tests/e2e/harness.mjs';

const runs = Number(process.env.RUNS ?? 7);
const dist = process.argv[2] ?? join(repoRoot, 'build', 'release', 'src', 'ui-dist');

const gz = (file) => gzipSync(readFileSync(join(dist, file)), { level: 9 }).length;
const fonts = readdirSync(join(dist, 'fonts')).reduce((sum, f) => sum + statSync(join(dist, 'fonts', f)).size, 0);
console.log(`bundle: app.js ${(gz('app.js') / 1024).toFixed(1)} KiB gz, app.css ${(gz('app.css') / 1024).toFixed(1)} KiB gz, ` +
  `together ${((gz('app.js') + gz('app.css')) / 1024).toFixed(1)} KiB gz; fonts ${(fonts / 1024).toFixed(0)} KiB in ${readdirSync(join(dist, 'fonts')).length} files`);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const afterPaint = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));

const app = await launch();
const draw = [];
const switchClosed = [];
const switchOpen = [];
try {
  const { page } = app;
  await page.keyboard.press('Enter');
  for (let i = 0; i < runs; i++) {
    // The moment the audit's answer has been read, and the moment its view has painted.
    draw.push(
      await page.evaluate(async (paint) => {
        const afterPaint = new Function(`return (${paint})()`);
        const realFetch = window.fetch;
        let answered = 0;
        window.fetch = async (...args) => {
          const response = await realFetch(...args);
          const body = String(args[1]?.body ?? '');
          if (!body.includes('"run_audit"')) return response;
          const text = await response.text();
          answered = performance.now();
          return new Response(text, { status: response.status, headers: response.headers });
        };
        const shown = new Promise((done) => {
          const observer = new MutationObserver(() => {
            if (document.querySelector('[data-testid="result-view"]')) {
              observer.disconnect();
              done();
            }
          });
          observer.observe(document.body, { childList: true, subtree: true });
        });
        document.querySelector('[data-testid="sample"]').click();
        await shown;
        await afterPaint();
        window.fetch = realFetch;
        return performance.now() - answered;
      }, afterPaint.toString()),
    );
    await page.waitForSelector('.notice[data-channel="save"].tone-good');
    for (const [list, open] of [[switchClosed, false], [switchOpen, true]]) {
      if (open) await page.click('[data-pillar="accessibility"] .pillar-head');
      for (let k = 0; k < 2; k++) {
        list.push(
          await page.evaluate(async (paint) => {
            const afterPaint = new Function(`return (${paint})()`);
            const want = document.documentElement.lang === 'ar' ? 'en' : 'ar';
            const t0 = performance.now();
            document.querySelector('.btn-lang').click();
            while (document.documentElement.lang !== want) await new Promise((r) => requestAnimationFrame(r));
            await afterPaint();
            return performance.now() - t0;
          }, afterPaint.toString()),
        );
      }
      if (open) await page.click('[data-pillar="accessibility"] .pillar-head');
    }
  }
} finally {
  await app.stop();
}
console.log(`result view, answer to paint: median ${median(draw).toFixed(1)} ms of ${draw.length}`);
console.log(`language switch, pillars closed: median ${median(switchClosed).toFixed(1)} ms of ${switchClosed.length}`);
console.log(`language switch, 16 findings open: median ${median(switchOpen).toFixed(1)} ms of ${switchOpen.length}`);
