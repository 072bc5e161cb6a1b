// The compare screen in a real browser: sides picked from a history of constructed results
// (saved through the bridge, not audited), a live side on a local nginx site, clearing, a
// deleted id, the six lists and the gaps, the trend, and two runs cancelled by their own buttons.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { test } from 'node:test';

import { assertAccessible, openApp, scratchDir, screenshots, startNginx, writeChainSite } from './ui-support.mjs';

async function call(app, command, args) {
  const response = await fetch(`${app.baseUrl}api/invoke`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Qaymora-Token': app.token },
    body: JSON.stringify({ command, args }),
  });
  const answer = await response.json();
  assert.ok(answer.ok, `${command}: ${answer.error}`);
  return answer.value;
}

// Variations of one real result (the embedded sample site), saved under given ids.
async function saveVariant(app, template, { id, savedAt, domain = 'shop.example', score, decided, engine, coverage, statuses = {}, pillarScores }) {
  const r = structuredClone(template);
  r.domain = domain;
  r.url = `https://${domain}/`;
  r.auditedAt = savedAt.replace('+00:00', '.000Z');
  if (engine) r.engineVersion = engine;
  if (score !== undefined) {
    r.overall.score = score;
    r.overall.grade = score === null ? null : score >= 70 ? 'B' : 'C';
  }
  if (coverage !== undefined) r.overall.coveragePercent = coverage;
  r.pillars.forEach((p, i) => {
    if (decided !== undefined) p.decidedChecks = i === 0 ? decided : p.decidedChecks;
    if (pillarScores) p.score = pillarScores[i];
    for (const f of p.findings) if (statuses[f.ruleId]) f.status = statuses[f.ruleId];
  });
  await call(app, 'save_audit_record', {
    record: {
      id,
      savedAt,
      requestedUrl: r.url,
      finalUrl: r.url,
      domain,
      schemaVersion: 1,
      engineVersion: r.engineVersion,
      score: r.overall.score,
      grade: r.overall.grade,
      coveragePercent: r.overall.coveragePercent,
      totalChecks: r.overall.totalChecks,
      passedChecks: r.overall.passedChecks,
      resultJson: JSON.stringify(r),
    },
  });
  return id;
}

const uuid = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

async function pick(page, side, id) {
  await page.selectOption(`[data-testid="pick-${side}"]`, id);
  await page.waitForSelector(`[data-side="${side}"][data-state="ready"], [data-side="${side}"][data-state="failed"]`);
}

test('compare screen: verdicts, lists, gaps, radar gaps, trend, clearing and a deleted id', async () => {
  const app = await openApp({ lang: 'en' });
  try {
    const { page } = app;
    const template = (await call(app, 'run_audit', { url: 'https://demo.qaymora.test/', allowInsecure: false })).result;
    const passRule = template.pillars[0].findings.find((f) => f.status === 'pass').ruleId;
    const manualRule = template.pillars.flatMap((p) => p.findings).find((f) => f.status === 'pass' && f.ruleId !== passRule).ruleId;
    // A tie (80 / 80), the apparent winner knowing less, a newer engine, and a constructed pair.
    await saveVariant(app, template, { id: uuid(1), savedAt: '2026-03-01T10:00:00+00:00', score: 80 });
    await saveVariant(app, template, { id: uuid(2), savedAt: '2026-03-08T10:00:00+00:00', score: 80 });
    await saveVariant(app, template, { id: uuid(3), savedAt: '2026-03-09T10:00:00+00:00', score: 70, decided: 40 });
    await saveVariant(app, template, { id: uuid(4), savedAt: '2026-03-10T10:00:00+00:00', score: 75, decided: 1 });
    await saveVariant(app, template, { id: uuid(5), savedAt: '2026-03-11T10:00:00+00:00', score: 80, engine: '9.9.9' });
    const pillarScores = template.pillars.map((p) => p.score);
    pillarScores[2] = null;
    await saveVariant(app, template, {
      id: uuid(6), savedAt: '2026-03-12T10:00:00+00:00', domain: 'pair.example',
      statuses: { [passRule]: 'issue', [manualRule]: 'unavailable' },
    });
    await saveVariant(app, template, {
      id: uuid(7), savedAt: '2026-03-13T10:00:00+00:00', domain: 'pair.example', pillarScores,
      statuses: { [manualRule]: 'issue' },
    });
    await saveVariant(app, template, { id: uuid(8), savedAt: '2026-03-14T10:00:00+00:00', domain: 'lonely.example' });
    await saveVariant(app, template, { id: uuid(9), savedAt: '2026-03-15T10:00:00+00:00', domain: 'gone.example' });

    await page.click('.nav button:nth-child(2)');
    await page.waitForSelector('[data-testid="compare-incomplete"]');
    assert.match(await page.textContent('[data-testid="compare-incomplete"]'), /The comparison is not complete/);

    // A tie.
    await pick(page, 'a', uuid(1));
    await pick(page, 'b', uuid(2));
    await page.waitForSelector('[data-testid="winner"]');
    assert.equal(await page.textContent('[data-testid="winner"]'), 'A tie — judged at a tenth of a point');
    assert.match(await page.textContent('[data-side="a"] .side-card'), /History/);
    // The record chosen on one side cannot be picked on the other.
    assert.equal(await page.getAttribute(`[data-testid="pick-b"] option[value="${uuid(1)}"]`, 'disabled'), '');

    // The apparent winner knows less: no ranking, the matrix still complete.
    await pick(page, 'a', uuid(3));
    await pick(page, 'b', uuid(4));
    await page.waitForSelector('[data-blocker="fewer-decided-checks"]');
    assert.match(await page.textContent('[data-figure="delta"]'), /\+5/);
    assert.equal(await page.locator('[data-testid="matrix"] tbody tr').count(), 9);

    // Different engine versions: that blocker only.
    await pick(page, 'a', uuid(1));
    await pick(page, 'b', uuid(5));
    await page.waitForSelector('[data-blocker="engine-version-differs"]');
    assert.deepEqual(await page.$$eval('.blockers li', (l) => l.map((e) => e.dataset.blocker)), ['engine-version-differs']);

    // The constructed pair: Fixed, No verdict with a gap on side B, and a radar gap.
    await pick(page, 'a', uuid(6));
    await pick(page, 'b', uuid(7));
    await page.waitForSelector('[data-testid="gaps"]');
    await page.waitForFunction(() => document.querySelector('[data-testid="verdict"] .muted')?.textContent.includes('pair.example'));
    assert.equal(await page.locator(`[data-list="resolved"] [data-rule="${passRule}"]`).count(), 1);
    assert.equal(await page.locator(`[data-list="noJudgment"] [data-rule="${manualRule}"]`).count(), 1);
    assert.equal(await page.locator(`[data-list="regressed"] [data-rule="${manualRule}"]`).count(), 0);
    assert.equal(await page.getAttribute(`.gap-list [data-rule="${manualRule}"]`, 'data-side'), 'b');
    assert.equal(await page.locator('[data-radar-side="b"] .radar-gap').count(), 1);
    assert.equal(await page.locator('[data-radar-side="b"] polygon').count(), 0, 'an outline with a gap must not close');
    assert.equal(await page.locator('[data-radar-side="a"] polygon').count(), 1);
    assert.match(await page.textContent('[data-pillar="speed"] [data-cell="b"]'), /Not measured/);
    // The trend of pair.example: two points with differing coverage? same coverage here, a line.
    await page.waitForSelector('[data-testid="trend"]');
    await page.click('[data-list="resolved"] summary');
    await assertAccessible(page, 'compare-en');
    await screenshots(app, 'compare', 'en');
    await page.click('.btn-lang');
    await page.waitForFunction(() => document.documentElement.lang === 'ar');
    assert.match(await page.textContent('[data-testid="changes"]'), /أُصلحت/);
    await assertAccessible(page, 'compare-ar');
    await screenshots(app, 'compare', 'ar');
    await page.click('.btn-lang');

    // One point: no line, the badge and its blocker.
    await pick(page, 'a', uuid(8));
    await page.waitForFunction(() => document.querySelector('[data-testid="trend"] .trend-head')?.textContent.includes('lonely.example'));
    assert.equal(await page.locator('[data-testid="trend-not-line"]').count(), 1);
    assert.equal(await page.locator('[data-testid="trend"] [data-blocker="too-few-points"]').count(), 1);
    assert.equal(await page.locator('.trend-line').count(), 0);

    // The ids survive navigation and are reopened.
    await page.click('.nav button:nth-child(1)');
    await page.click('.nav button:nth-child(2)');
    await page.waitForSelector('[data-side="a"][data-state="ready"]');
    await page.waitForSelector('[data-side="b"][data-state="ready"]');
    assert.match(await page.textContent('[data-side="a"] .side-domain'), /lonely\.example/);

    // Clearing a side.
    await page.click('[data-testid="clear-b"]');
    await page.waitForSelector('[data-side="b"][data-state="empty"]');
    await page.waitForSelector('[data-testid="compare-incomplete"]');

    // A saved id deleted meanwhile: the missing notice with its buttons.
    await pick(page, 'b', uuid(9));
    await call(app, 'delete_audit_record', { id: uuid(9) });
    await page.click('.nav button:nth-child(1)');
    await page.click('.nav button:nth-child(2)');
    await page.waitForSelector('[data-testid="side-b-failed"][data-stage="missing"]');
    assert.match(await page.textContent('[data-testid="side-b-failed"]'), /This result was not found/);
    assert.match(await page.textContent('[data-testid="side-b-failed"]'), /Go to the audit screen/);
    assert.deepEqual(await app.cspViolations(), []);
  } finally {
    assert.equal(await app.stop(), 0);
  }
});

test('a live side beside a saved one, and two runs each cancelled by its own button', async () => {
  const root = scratchDir('qaymora-e2e-cmp-site-');
  writeChainSite(root, 14);
  const site = await startNginx(root);
  const app = await openApp({ lang: 'ar' });
  try {
    const { page } = app;
    const template = (await call(app, 'run_audit', { url: 'https://demo.qaymora.test/', allowInsecure: false })).result;
    await saveVariant(app, template, { id: uuid(1), savedAt: '2026-03-01T10:00:00+00:00', domain: '127.0.0.1' });
    await saveVariant(app, template, { id: uuid(2), savedAt: '2026-03-02T10:00:00+00:00', domain: '127.0.0.1', score: null, coverage: 0 });

    // The audit screen's run, then a live side of the compare screen, both crawling at once.
    await page.fill('#audit-url', site.url());
    await page.press('#audit-url', 'Enter');
    await page.waitForSelector('[data-testid="crawl-panel"]');
    await page.click('.nav button:nth-child(2)');
    await pick(page, 'a', uuid(1));
    await page.fill('[data-testid="live-b"]', site.url());
    await page.click('[data-testid="run-b"]');
    await page.waitForSelector('[data-testid="side-b-running"] .crawl-stage[data-stage="pages"]');
    // Cancel the compare side's run only: the audit screen's keeps crawling.
    await page.click('[data-testid="side-b-running"] button');
    await page.waitForSelector('[data-side="b"][data-state="ready"]', { timeout: 60_000 });
    assert.match(await page.textContent('[data-side="b"] .side-card'), /شغّل تدقيقاً حيّاً الآن/);
    await page.click('.nav button:nth-child(1)');
    assert.equal(await page.locator('[data-testid="crawl-panel"]').count(), 1, 'the audit screen run was cancelled too');
    await page.click('[data-testid="crawl-panel"] .section-head button');
    await page.waitForSelector('[data-testid="result-view"]', { timeout: 60_000 });

    // The trend of the saved side: a scoreless point is a hollow circle, coverage differs.
    await page.click('.nav button:nth-child(2)');
    await page.waitForSelector('[data-side="b"][data-state="empty"]');
    await page.fill('[data-testid="live-b"]', site.url());
    await page.click('[data-testid="run-b"]');
    await page.waitForSelector('[data-side="b"][data-state="ready"]', { timeout: 120_000 });
    await page.waitForSelector('[data-testid="trend"] .trend-missing');
    assert.equal(await page.locator('[data-testid="trend"] [data-blocker="coverage-differs"]').count(), 1);
    assert.equal(await page.locator('.trend-line').count(), 0);
    const missing = await page.$eval('.trend-missing', (c) => Number(c.getAttribute('cy')));
    assert.equal(missing, 75, 'a scoreless point sits at mid-height, not at zero');
    // The live result was not saved.
    assert.equal((await call(app, 'list_audits_page', { limit: 50, offset: 0 })).total, 3);
    await assertAccessible(page, 'compare-live-ar');
    await screenshots(app, 'compare-live', 'ar');
    await page.click('.btn-lang');
    await screenshots(app, 'compare-live', 'en');
  } finally {
    assert.equal(await app.stop(), 0);
    await site.stop();
    rmSync(root, { recursive: true, force: true });
  }
});
