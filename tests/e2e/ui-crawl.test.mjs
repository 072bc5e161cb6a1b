// A crawl of a local nginx site: the panel's stage and counters follow the core's progress
// events, the run survives the window being used meanwhile (About, language, another screen),
// Cancel stops the crawl and the result that follows says honestly where it stopped.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { test } from 'node:test';

import {
  BAR,
  assertAccessible,
  openApp,
  recordCommands,
  scratchDir,
  screenshots,
  startNginx,
  writeChainSite,
} from './ui-support.mjs';

const PAGES = 14;
const counter = (page, name) =>
  page.textContent(`[data-counter="${name}"]`).then((t) => Number(t.split('/')[0]));

test('a crawl with live counters, used meanwhile, cancelled with an honest result', async () => {
  const root = scratchDir('qaymora-e2e-site-');
  writeChainSite(root, PAGES);
  const site = await startNginx(root);
  const app = await openApp({ lang: 'ar' });
  try {
    const { page } = app;
    const commands = recordCommands(page);
    await page.fill('#audit-url', site.url());
    await page.press('#audit-url', 'Enter');
    await page.waitForSelector('[data-testid="crawl-panel"]');
    assert.equal(await page.textContent('[data-testid="run"]'), 'جارٍ التدقيق…');
    assert.equal(await page.getAttribute('[data-testid="sample"]', 'aria-disabled'), 'true');

    // The counters move while the crawl runs.
    await page.waitForSelector('.crawl-stage[data-stage="pages"]');
    assert.equal(await page.textContent('.crawl-stage'), 'زيارة الصفحات…');
    const first = await counter(page, 'pages');
    await page.waitForFunction(
      (n) => Number(document.querySelector('[data-counter="pages"]').textContent.split('/')[0]) > n,
      first,
    );
    assert.match(await page.textContent('[data-counter="pages"]'), /^\d+\/50$/);
    assert.ok((await counter(page, 'requests')) >= 3);
    await assertAccessible(page, 'crawl-ar');
    await screenshots(app, 'crawl', 'ar');

    // The window is used while the crawl runs; the same run and its progress are still there.
    await page.click(BAR.about);
    await page.waitForSelector('dialog[open]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('dialog', { state: 'detached' });
    await page.click('.btn-lang');
    await page.waitForFunction(() => document.documentElement.lang === 'en');
    assert.equal(await page.textContent('.crawl-stage'), 'Visiting pages…');
    const later = await counter(page, 'pages');
    assert.ok(later >= first, `the counters went back from ${first} to ${later}`);
    await page.waitForFunction(
      (n) => Number(document.querySelector('[data-counter="pages"]').textContent.split('/')[0]) > n,
      later,
    );
    await assertAccessible(page, 'crawl-en');
    await screenshots(app, 'crawl', 'en');

    // Another screen and back: the run went on meanwhile and its panel is the same one.
    const beforeLeaving = await counter(page, 'pages');
    await page.click('.nav .btn-nav:nth-child(2)');
    await page.waitForSelector('section[data-side="a"]');
    assert.equal(await page.isVisible('[data-testid="crawl-panel"]'), false);
    await page.click('.nav .btn-nav:nth-child(1)');
    await page.waitForSelector('[data-testid="crawl-panel"]', { state: 'visible' });
    assert.ok((await counter(page, 'pages')) >= beforeLeaving, 'the crawl restarted after navigating back');
    assert.equal(await page.textContent('.crawl button'), 'Cancel');

    // Cancel: the button says so and the run still ends in a result.
    await page.click('.crawl button');
    assert.equal(await page.textContent('.crawl button'), 'Cancelling…');
    assert.equal(await page.getAttribute('.crawl button', 'aria-disabled'), 'true');
    await screenshots(app, 'crawl-cancelling', 'en');
    await page.waitForSelector('[data-testid="result-view"]', { timeout: 60_000 });
    await page.waitForSelector('.notice[data-channel="save"].tone-good');
    assert.equal(await page.locator('[data-testid="crawl-panel"]').count(), 0);
    // The compare screen read the history for its picker while the crawl ran.
    assert.deepEqual(commands, ['run_audit', 'list_audits_page', 'cancel_audit', 'save_audit_record']);
    await page.click('[data-pillar="crawl"] .pillar-head');
    const crawlText = await page.textContent('[data-pillar="crawl"] .pillar-body');
    const stopped = /The user cancelled the run after (\d+) pages? w(?:as|ere) visited/.exec(crawlText);
    assert.ok(stopped, 'the crawl pillar does not say the run was cancelled');
    assert.ok(Number(stopped[1]) < PAGES + 1, `${stopped[1]} pages visited: the crawl ran to its end`);
    await page.click('.btn-lang');
    assert.match(await page.textContent('[data-pillar="crawl"] .pillar-body'), /ألغى المستخدم التشغيل بعد زيارة/);
    await assertAccessible(page, 'crawl-cancelled-ar');
    await screenshots(app, 'crawl-cancelled', 'ar');
    await page.click('.btn-lang');
    await screenshots(app, 'crawl-cancelled', 'en');
    assert.deepEqual(await app.cspViolations(), []);
  } finally {
    await app.stop();
    await site.stop();
    rmSync(root, { recursive: true, force: true });
  }
});
