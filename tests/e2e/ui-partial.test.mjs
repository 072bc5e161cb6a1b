// A finished and a cancelled crawl of the same local nginx site: the cancelled result is marked
// wherever it appears (result view, history row, compare picker and side, trend point), and the
// comparison of the two names no winner and does not call the dead link the cancelled crawl
// never requested fixed.
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { goTo } from './history-support.mjs';
import { assertAccessible, openApp, scratchDir, screenshots, startNginx, writeChainSite } from './ui-support.mjs';

const PAGES = 6;

// The chain's last page links to an address the server does not have.
function writeSite(root) {
  writeChainSite(root, PAGES);
  const last = join(root, `c${PAGES - 1}.html`);
  writeFileSync(
    last,
    `<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1"><title>Chain page ${PAGES - 1}</title><meta name="description" content="The last page of a chain of local test pages."></head><body><main><h1>Last page</h1><p>The end of the chain.</p><a href="/gone.html">A page that is gone</a></main></body></html>`,
  );
}

async function audit(page, url, { cancel }) {
  await page.fill('#audit-url', url);
  await page.press('#audit-url', 'Enter');
  await page.waitForSelector('[data-testid="crawl-panel"]');
  if (cancel) {
    await page.waitForSelector('.crawl-stage[data-stage="pages"]', { timeout: 60_000 });
    await page.click('.crawl button');
  }
  await page.waitForSelector('[data-testid="result-view"]', { timeout: 120_000 });
  await page.waitForSelector('.notice[data-channel="save"].tone-good');
}

test('a cancelled crawl is marked everywhere and never ranked against a finished one', async () => {
  const root = scratchDir('qaymora-e2e-partial-');
  writeSite(root);
  const site = await startNginx(root);
  const app = await openApp({ lang: 'en' });
  try {
    const { page } = app;

    // A finished crawl: no mark, the dead link found.
    await audit(page, site.url(), { cancel: false });
    assert.equal(await page.locator('[data-testid="completeness-banner"]').count(), 0);
    assert.equal(await page.locator('[data-testid="score-partial"]').count(), 0);
    await page.click('[data-pillar="crawl"] .pillar-head');
    assert.match(await page.textContent('[data-pillar="crawl"] .pillar-body'), /gone\.html/);

    // A cancelled crawl of the same site: the banner with its reason, and a score marked partial.
    await audit(page, site.url(), { cancel: true });
    const banner = page.locator('[data-testid="completeness-banner"]');
    await banner.waitFor();
    assert.equal(await banner.locator('[data-completeness]').getAttribute('data-completeness'), 'crawl-cancelled');
    assert.match(await banner.textContent(), /^Crawl stopped early.*The user cancelled the crawl before it finished/);
    assert.equal(await page.textContent('[data-testid="score-partial"]'), 'Partial score — not a complete audit');
    assert.equal(await page.getAttribute('.ring-block', 'data-partial'), 'true');
    // The crawl pillar's card carries the mark too; the others do not.
    assert.equal(await page.textContent('[data-pillar="crawl"] [data-testid="completeness-badge"]'), 'Crawl stopped early');
    assert.equal(await page.locator('.pillar-card [data-testid="completeness-badge"]').count(), 1);
    await assertAccessible(page, 'partial-result-en');
    await screenshots(app, 'partial-result', 'en');
    await page.click('.btn-lang');
    await page.waitForFunction(() => document.documentElement.lang === 'ar');
    assert.match(await banner.textContent(), /^زحف أُوقف قبل اكتماله.*ألغى المستخدم الزحف قبل أن يكتمل/);
    await screenshots(app, 'partial-result', 'ar');

    // The history: the cancelled row is marked, the finished one is not; opened, it keeps its mark.
    await goTo(page, 'ar', 'history');
    await page.waitForSelector('.history-row');
    const rows = page.locator('.history-row');
    assert.equal(await rows.count(), 2);
    assert.equal(await rows.nth(0).locator('[data-testid="completeness-badge"]').textContent(), 'زحف أُوقف قبل اكتماله');
    assert.equal(await rows.nth(1).locator('[data-testid="completeness-badge"]').count(), 0);
    const cancelledId = await rows.nth(0).getAttribute('data-id');
    const finishedId = await rows.nth(1).getAttribute('data-id');
    await assertAccessible(page, 'partial-history-ar');
    await screenshots(app, 'partial-history', 'ar');
    await page.click('.btn-lang');
    await page.waitForFunction(() => document.documentElement.lang === 'en');
    assert.match(await rows.nth(0).textContent(), /The user cancelled the crawl before it finished/);
    await screenshots(app, 'partial-history', 'en');
    await rows.nth(0).locator('.history-domain').click();
    await page.waitForSelector('[data-screen="history"] [data-testid="completeness-banner"]');
    assert.equal(await page.getAttribute('[data-screen="history"] .ring-block', 'data-partial'), 'true');

    // Compare: the finished crawl (A) with the cancelled one (B).
    await page.click('.nav .btn-nav:nth-child(2)');
    await page.waitForSelector('section[data-side="a"] [data-testid="pick-a"]');
    const optionText = await page.textContent(`[data-testid="pick-a"] option[value="${cancelledId}"]`);
    assert.match(optionText, /^⚠ Crawl stopped early · /);
    assert.doesNotMatch(await page.textContent(`[data-testid="pick-a"] option[value="${finishedId}"]`), /⚠/);
    await page.selectOption('[data-testid="pick-a"]', finishedId);
    await page.waitForSelector('[data-testid="side-a-card"]');
    await page.selectOption('[data-testid="pick-b"]', cancelledId);
    await page.waitForSelector('[data-testid="side-b-card"] [data-testid="completeness-badge"]');
    assert.equal(await page.locator('[data-testid="side-a-card"] [data-testid="completeness-badge"]').count(), 0);
    await page.waitForSelector('[data-blocker="crawl-incomplete"]');
    assert.equal(await page.locator('[data-testid="winner"]').count(), 0);
    assert.match(await page.textContent('[data-blocker="crawl-incomplete"]'), /One side’s crawl was stopped early/);
    // Nor does the crawl pillar's row.
    assert.equal(await page.textContent('tr[data-pillar="crawl"] [data-cell="verdict"]'), 'Crawl stopped early');
    // The blocker comes after the fixed ones.
    const kinds = await page.$$eval('.blockers [data-blocker]', (items) => items.map((i) => i.dataset.blocker));
    assert.equal(kinds.at(-1), 'crawl-incomplete');
    // The dead link B never requested is not examined, not fixed.
    assert.equal(await page.locator('[data-list="resolved"] [data-rule="crawl-dead-internal-link"]').count(), 0);
    assert.equal(await page.locator('[data-list="notExamined"] [data-rule="crawl-dead-internal-link"]').count(), 1);
    await page.click('[data-list="notExamined"] summary');
    // The trend marks the cancelled point and says why it is not on the line.
    await page.waitForSelector('[data-testid="trend-incomplete-dot"]');
    assert.equal(await page.locator('[data-testid="trend-incomplete-dot"]').count(), 1);
    await page.waitForSelector('[data-testid="trend-incomplete-note"]');
    assert.equal(await page.locator('[data-testid="trend"] [data-testid="completeness-badge"]').count(), 1);
    await assertAccessible(page, 'partial-compare-en');
    await screenshots(app, 'partial-compare', 'en');
    await page.click('.btn-lang');
    await page.waitForFunction(() => document.documentElement.lang === 'ar');
    assert.match(await page.textContent('[data-blocker="crawl-incomplete"]'), /زحف أحد الطرفين أُوقف قبل اكتماله/);
    await screenshots(app, 'partial-compare', 'ar');
    assert.deepEqual(await app.cspViolations(), []);
  } finally {
    await app.stop();
    await site.stop();
    rmSync(root, { recursive: true, force: true });
  }
});
