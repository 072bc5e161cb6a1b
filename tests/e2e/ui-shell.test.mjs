// The frame around the screens: the splash at start (always Arabic), the About window in both
// languages, the help notice, and a page that answers with an HTTP error (the partial-report
// card above the score) — each checked by axe and photographed.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { launch } from './harness.mjs';
import {
  BAR,
  assertAccessible,
  openApp,
  scratchDir,
  screenshots,
  startNginx,
} from './ui-support.mjs';

test('the splash, the About window and the help notice', async () => {
  const app = await launch();
  try {
    const { page } = app;
    await page.waitForSelector('[data-testid="splash"]');
    assert.equal(await page.getAttribute('html', 'lang'), 'ar');
    // The splash bar moves, unless the user asked for less motion.
    const motion = () => page.evaluate(() => getComputedStyle(document.querySelector('.splash-bar span')).animationName);
    assert.equal(await motion(), 'splash-fill');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    assert.equal(await motion(), 'none');
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await assertAccessible(page, 'splash');
    await screenshots(app, 'splash', 'ar');
    // It may already have ended on its timer.
    await page.evaluate(() => document.querySelector('[data-testid="splash"]')?.click());
    await page.waitForSelector('[data-testid="splash"]', { state: 'detached' });

    for (const lang of ['ar', 'en']) {
      if (lang === 'en') await page.click('.btn-lang');
      await page.click(BAR.about);
      await page.waitForSelector('dialog[open]');
      assert.equal(await page.textContent('#about-title'), lang === 'ar' ? 'حول البرنامج' : 'About');
      assert.match(await page.textContent('dialog .about-facts'), /1\.\d+\.\d+/);
      await assertAccessible(page, `about-${lang}`);
      await screenshots(app, 'about', lang);
      // A click outside closes it.
      await page.mouse.click(5, 5);
      await page.waitForSelector('dialog', { state: 'detached' });

      await page.click(BAR.help);
      await page.waitForSelector('.notice[data-channel="help"]');
      assert.equal(
        await page.textContent('.notice[data-channel="help"] .notice-title'),
        lang === 'ar' ? 'فُتحت في متصفّح النظام' : 'Opened in your system browser',
      );
      assert.match(await page.textContent('.notice[data-channel="help"] .notice-detail'), /^file:\/\/.*audit(\.en)?\.html$/);
      await assertAccessible(page, `help-notice-${lang}`);
      await screenshots(app, 'help-notice', lang);
    }
    const opened = await app.serve.openedUrls();
    assert.equal(opened.length, 2);
    assert.match(opened[0], /\/audit\.html$/);
    assert.match(opened[1], /\/audit\.en\.html$/);
    assert.deepEqual(await app.cspViolations(), []);
  } finally {
    await app.stop();
  }
});

test('a page that answers with an HTTP error is a partial report', async () => {
  // A folder without an index: nginx refuses it with its own 403 page.
  const root = scratchDir('qaymora-e2e-forbidden-');
  mkdirSync(join(root, 'empty'));
  const site = await startNginx(join(root, 'empty'));
  const app = await openApp({ lang: 'ar' });
  try {
    const { page } = app;
    for (const lang of ['ar', 'en']) {
      if (lang === 'en') await page.click('.btn-lang');
      if (lang === 'ar') {
        await page.fill('#audit-url', site.url());
        await page.press('#audit-url', 'Enter');
        await page.waitForSelector('[data-testid="result-view"]', { timeout: 60_000 });
      }
      const sections = await page.$$eval('[data-testid="result-view"] > *', (nodes) =>
        nodes.map((n) => n.getAttribute('data-testid') ?? n.className.split(' ').pop()),
      );
      assert.deepEqual(sections.slice(0, 3), ['source-card', 'score-area', 'export-panel']);
      assert.equal(await page.getAttribute('[data-verdict]', 'data-verdict'), 'http-error');
      assert.match(await page.textContent('.evidence-lines'), lang === 'ar' ? /رمز الاستجابة: 403/ : /Status code: 403/);
      await assertAccessible(page, `partial-${lang}`);
      await screenshots(app, 'partial', lang);
    }
  } finally {
    await app.stop();
    await site.stop();
    rmSync(root, { recursive: true, force: true });
  }
});
