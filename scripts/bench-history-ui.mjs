#!/usr/bin/env node
// Figures of the history screen in a real browser against `qaymora serve` (release build):
// with 10,000 saved results, the time from pressing "History" to the first 50 rows painted, and
// from pressing a row to the result view of a ~1 MB saved result painted. Prints each run and
// the median; targets: 150 ms each. Usage: node scripts/bench-history-ui.mjs [runs]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launch } from '../tests/e2e/harness.mjs';
import { generatedRecord, sampleResult, seedThroughStdio } from '../tests/e2e/history-support.mjs';

const STORED = 10_000;
const RUNS = Number(process.argv[2] ?? 7);

// A result of about 1 MB that the core still accepts: the sample result with one long evidence
// value.
function bigResult() {
  const result = structuredClone(sampleResult);
  const finding = result.pillars.flatMap((p) => p.findings).find((f) => f.evidence.length > 0);
  const size = JSON.stringify(result).length;
  finding.evidence[0].value = 'x'.repeat(1_048_576 - size);
  return result;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const show = (values) => values.map((v) => v.toFixed(1)).join(', ');

const dataHome = mkdtempSync(join(tmpdir(), 'qaymora-bench-history-'));
let app;
try {
  const records = Array.from({ length: STORED }, (_, i) => generatedRecord(i, { body: null }));
  // The newest row is the large one, so it is the first row on the screen.
  records.push(generatedRecord(STORED, { body: bigResult() }));
  const seeded = performance.now();
  await seedThroughStdio(dataHome, records);
  const bigBytes = Buffer.byteLength(records.at(-1).resultJson);
  console.log(`seeded ${records.length} results in ${((performance.now() - seeded) / 1000).toFixed(1)} s; the large body is ${bigBytes} bytes`);

  app = await launch({ serve: { env: { XDG_DATA_HOME: dataHome } } });
  const { page } = app;
  await page.waitForSelector('[data-testid="splash"]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('[data-testid="splash"]', { state: 'detached' });
  const nav = (title) => `nav .btn-nav[title="${title}"]`;

  // From the press on "History" to the frame after 50 rows are in the document.
  const timeUntil = (pressSelector, doneSelector, count) =>
    page.evaluate(
      ({ pressSelector, doneSelector, count }) =>
        new Promise((resolve) => {
          const start = performance.now();
          const check = () => {
            if (document.querySelectorAll(doneSelector).length >= count) {
              // The next frame is the one that paints them.
              requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
              return true;
            }
            return false;
          };
          const observer = new MutationObserver(() => check() && observer.disconnect());
          observer.observe(document.body, { childList: true, subtree: true });
          document.querySelector(pressSelector).click();
        }),
      { pressSelector, doneSelector, count },
    );

  const list = [];
  const open = [];
  for (let run = 0; run < RUNS; run++) {
    await page.click(nav('التدقيق'));
    await page.waitForTimeout(200);
    list.push(await timeUntil(nav('السجلّ'), '.history-row', 50));
    await page.waitForTimeout(200);
    open.push(
      await timeUntil(`.history-row[data-id="${records.at(-1).id}"] .history-domain`, '[data-testid="result-view"]', 1),
    );
    await page.click('[data-testid="history-back"]');
    await page.waitForTimeout(200);
  }
  // The reference in the same run: the same body fetched once as text and parsed, no drawing.
  const fetchParse = [];
  for (let run = 0; run < RUNS; run++) {
    fetchParse.push(
      await page.evaluate(async (id) => {
        const token = document.querySelector('meta[name="qaymora-token"]').getAttribute('content');
        const start = performance.now();
        const response = await fetch('/api/invoke', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Qaymora-Token': token },
          body: JSON.stringify({ command: 'get_audit_record', args: { id } }),
        });
        JSON.parse((await response.json()).value.resultJson);
        return performance.now() - start;
      }, records.at(-1).id),
    );
  }
  console.log(`history with ${STORED + 1} results, first 50 rows painted (ms): ${show(list)}; median ${median(list).toFixed(1)} (target ≤ 150)`);
  console.log(`open a ${(bigBytes / 1_048_576).toFixed(2)} MB result to the view painted (ms): ${show(open)}; median ${median(open).toFixed(1)} (target ≤ 150)`);
  console.log(`  reference, one fetch of the same body and JSON.parse (ms): ${show(fetchParse)}; median ${median(fetchParse).toFixed(1)}`);
} finally {
  if (app) await app.stop();
  rmSync(dataHome, { recursive: true, force: true });
}
