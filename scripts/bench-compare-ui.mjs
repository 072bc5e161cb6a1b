#!/usr/bin/env node
// Figures of the compare screen in a real browser against `qaymora serve` (release build): with
// 10,000 saved results, the time from picking the second side to the pillar matrix painted, and
// the wall time of `qaymora compare` of two saved results, start included. Prints each run and
// the median; targets 100 ms and 80 ms. Usage: node scripts/bench-compare-ui.mjs [runs]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { cliPath, launch } from '../tests/e2e/harness.mjs';
import { generatedRecord, sampleResult, seedThroughStdio } from '../tests/e2e/history-support.mjs';

const STORED = 10_000;
const RUNS = Number(process.argv[2] ?? 7);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const show = (values) => values.map((v) => v.toFixed(1)).join(', ');

const dataHome = mkdtempSync(join(tmpdir(), 'qaymora-bench-compare-'));
let app;
try {
  // Bodies only where a side is picked: the three newest are real results of one domain.
  const records = Array.from({ length: STORED }, (_, i) =>
    generatedRecord(i, i >= STORED - 3 ? { domain: 'pair.example' } : { body: null }),
  );
  await seedThroughStdio(dataHome, records);
  const [a, b, c] = records.slice(-3).reverse().map((r) => r.id);

  const cli = [];
  for (let run = 0; run < RUNS; run++) {
    const start = performance.now();
    const done = spawnSync(cliPath, ['compare', a, b, '--format', 'json'], {
      env: { ...process.env, XDG_DATA_HOME: dataHome },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    cli.push(performance.now() - start);
    if (done.status !== 0) throw new Error(`qaymora compare exited ${done.status}`);
  }

  app = await launch({ serve: { env: { XDG_DATA_HOME: dataHome } } });
  const { page } = app;
  await page.waitForSelector('[data-testid="splash"]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('[data-testid="splash"]', { state: 'detached' });
  await page.click('nav .btn-nav[title="المقارنة"]');
  await page.selectOption('[data-testid="pick-a"]', a);
  await page.waitForSelector('[data-testid="side-a-card"]');

  // From the choice on side B to the frame after the matrix's nine rows are in the document.
  const timePick = (id) =>
    page.evaluate(
      (id) =>
        new Promise((resolve) => {
          const select = document.querySelector('[data-testid="pick-b"]');
          const start = performance.now();
          const painted = () => {
            const rows = document.querySelectorAll('[data-testid="matrix"] tbody tr');
            if (rows.length === 9 && document.querySelector('[data-testid="side-b-card"]')) {
              observer.disconnect();
              requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
            }
          };
          const observer = new MutationObserver(painted);
          observer.observe(document.body, { childList: true, subtree: true });
          select.value = id;
          select.dispatchEvent(new Event('change', { bubbles: true }));
        }),
      id,
    );
  const screen = [];
  for (let run = 0; run < RUNS; run++) {
    if (run > 0) {
      await page.click('[data-testid="clear-b"]');
      await page.waitForSelector('[data-testid="matrix"]', { state: 'detached' });
    }
    screen.push(await timePick(run % 2 ? b : c));
  }
  // References in the same run, no drawing: the one call the screen makes now, and the calls it
  // made before (each side read, then checked, then both sent to compare_results).
  const inPage = (calls) =>
    page.evaluate(
      async ({ a, b, calls }) => {
        const token = document.querySelector('meta[name="qaymora-token"]').getAttribute('content');
        const post = async (command, args) =>
          (
            await (
              await fetch('/api/invoke', {
                method: 'POST',
                headers: { 'Content-Type': 'application/json', 'X-Qaymora-Token': token },
                body: JSON.stringify({ command, args }),
              })
            ).json()
          ).value;
        const start = performance.now();
        if (calls === 'one') {
          await post('compare_audits', { a, b });
        } else {
          const side = async (id) => {
            const stored = await post('get_audit_record', { id });
            return (await post('validate_stored_result', { body: stored.resultJson, schemaVersion: 1 })).result;
          };
          const ra = await side(a);
          const rb = await side(b);
          await post('compare_results', { a: ra, b: rb });
        }
        return performance.now() - start;
      },
      { a, b, calls },
    );
  const oneCall = [];
  const oldCalls = [];
  for (let run = 0; run < RUNS; run++) {
    oneCall.push(await inPage('one'));
    oldCalls.push(await inPage('old'));
  }
  console.log(`compare screen over ${STORED} results, second side picked → matrix painted (ms): ${show(screen)}; median ${median(screen).toFixed(1)} (target ≤ 100)`);
  console.log(`  references, no drawing: compare_audits alone (ms) median ${median(oneCall).toFixed(1)}; the five calls the screen made before (ms) median ${median(oldCalls).toFixed(1)}`);
  console.log(`qaymora compare of two saved results, start included (ms): ${show(cli)}; median ${median(cli).toFixed(1)} (target ≤ 80)`);
} finally {
  if (app) await app.stop();
  rmSync(dataHome, { recursive: true, force: true });
}
