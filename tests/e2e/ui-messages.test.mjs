// What a person meets while the work goes on and when it fails: a wide crawl whose counters move
// while its one batch of pages is answered, failures in the screen's language with a way on,
// focus that stays somewhere sensible, numbers typed in Arabic digits, counts that agree.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { generatedRecord, goTo, saveRecords } from './history-support.mjs';
import { launch } from './harness.mjs';
import { assertAccessible, openApp, scratchDir, screenshots, startNginx } from './ui-support.mjs';

const ARABIC = /[\u0600-\u06ff]/;
const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    return e ? { tag: e.tagName, testid: e.getAttribute('data-testid'), text: e.textContent.trim(), cls: e.className } : null;
  });

// A home page linking to all the others: the crawl asks for them in one batch, one page a
// second under the crawl delay.
const WIDE_PAGES = 36;
function writeWideSite(root) {
  mkdirSync(root, { recursive: true });
  const html = (title, body) =>
    `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${title}</title></head><body><main><h1>${title}</h1>${body}</main></body></html>`;
  let links = '';
  for (let i = 1; i < WIDE_PAGES; i++) {
    links += `<a href="/w${i}.html">Page ${i}</a> `;
    writeFileSync(join(root, `w${i}.html`), html(`Page ${i}`, '<p>A page.</p>'));
  }
  writeFileSync(join(root, 'index.html'), html('Home', links));
  writeFileSync(join(root, 'robots.txt'), 'User-agent: *\nCrawl-delay: 1\nAllow: /\n');
}

test('the counters of a one-batch crawl move while its pages are answered', async () => {
  const root = scratchDir('qaymora-e2e-wide-');
  writeWideSite(root);
  const site = await startNginx(root);
  const app = await openApp({ lang: 'ar' });
  try {
    const { page } = app;
    await page.fill('#audit-url', site.url());
    await page.press('#audit-url', 'Enter');
    await page.waitForSelector('.crawl-stage[data-stage="pages"]');
    // Every pages count shown while the panel is up: several, all short of the whole batch.
    const seen = new Set();
    for (let i = 0; i < 6; i++) {
      const shown = await page.textContent('[data-counter="pages"]');
      seen.add(Number(shown.split('/')[0]));
      await page.waitForFunction(
        (n) => Number(document.querySelector('[data-counter="pages"]')?.textContent.split('/')[0]) > n,
        Math.max(...seen),
      );
    }
    const counts = [...seen].sort((a, b) => a - b);
    assert.ok(counts.length >= 5, `pages shown: ${counts}`);
    assert.ok(counts.at(-1) < WIDE_PAGES, `the batch had ended before the counters moved: ${counts}`);
    assert.match(await page.textContent('[data-counter="elapsed"]'), /\d/);
    // The address answered last is one of the site's pages, drawn left to right.
    const current = page.locator('[data-testid="crawl-current"] bdi');
    assert.match(await current.textContent(), new RegExp(`^${site.url().replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}(w\\d+\\.html)?$`));
    assert.equal(await current.getAttribute('dir'), 'ltr');
    assert.equal(await page.isVisible('[data-testid="crawl-panel"]'), true);
    await screenshots(app, 'crawl-wide', 'ar');
    await page.click('.btn-lang');
    await page.waitForFunction(() => document.documentElement.lang === 'en');
    await screenshots(app, 'crawl-wide', 'en');
    await page.click('.crawl button');
    await page.waitForSelector('[data-testid="result-view"]', { timeout: 60_000 });
  } finally {
    assert.equal(await app.stop(), 0);
    await site.stop();
    rmSync(root, { recursive: true, force: true });
  }
});

test('the splash closes with Escape', async () => {
  const app = await launch();
  try {
    await app.page.waitForSelector('[data-testid="splash"]');
    await app.page.keyboard.press('Escape');
    await app.page.waitForSelector('[data-testid="splash"]', { state: 'detached', timeout: 2000 });
    await app.page.waitForFunction(() => document.activeElement?.id === 'audit-url');
  } finally {
    assert.equal(await app.stop(), 0);
  }
});

for (const lang of ['en', 'ar']) {
  test(`an update check that cannot reach its server (${lang})`, async () => {
    // The harness points the update address at a closed local port.
    const app = await openApp({ lang });
    try {
      const { page } = app;
      await goTo(page, lang, 'settings');
      const check = page.locator('.update-section-row button').first();
      await check.focus();
      await check.press('Enter');
      await page.waitForSelector('[data-testid="update-retry"]');
      const reason = await page.textContent('.update-reason');
      assert.doesNotMatch(reason, /check_update|The command|الأمر/);
      if (lang === 'en') {
        assert.match(reason, /^Could not check for updates\. Check your internet connection, then try again\./);
        assert.doesNotMatch(reason, ARABIC, 'Arabic in the English screen');
      } else {
        assert.match(reason, /^تعذّر التحقق من التحديثات/);
      }
      await assertAccessible(page, `update-failed-${lang}`);
      await screenshots(app, 'update-failed', lang);

      // Retry keeps the keyboard on it, through the check and after it fails again.
      await page.focus('[data-testid="update-retry"]');
      await page.keyboard.press('Enter');
      await page.waitForSelector('[data-testid="update-retry"]:not([aria-disabled="true"])');
      assert.equal((await focused(page)).testid, 'update-retry');

      // Closing returns to the button that opened the window.
      await page.keyboard.press('Escape');
      await page.waitForSelector('dialog.update-window', { state: 'detached' });
      assert.notEqual((await focused(page)).tag, 'BODY');
      assert.ok(
        await page.evaluate(() => document.activeElement === document.querySelector('.update-section-row button')),
        'focus did not return to the check button',
      );
    } finally {
      assert.equal(await app.stop(), 0);
    }
  });

  test(`settings take Arabic digits and refuse a number out of range (${lang})`, async () => {
    const app = await openApp({ lang });
    try {
      const { page } = app;
      await goTo(page, lang, 'settings');
      // The stored values have been read, so typing is not overwritten by them.
      await page.waitForSelector('[data-testid="storage-facts"]');
      await page.waitForSelector('[data-testid="settings-save"][aria-disabled="true"]');
      await page.fill('#setting-crawl_max_pages', '٣٠');
      await page.click('[data-testid="settings-save"]');
      await page.waitForSelector('[data-testid="settings-status"].tone-good');
      assert.equal(await page.inputValue('#setting-crawl_max_pages'), '30');
      await page.fill('#setting-auto_backup_count', '۱۰۰');
      await page.click('[data-testid="settings-save"]');
      await page.waitForSelector('[data-testid="settings-status"].tone-warn');
      const status = await page.textContent('[data-testid="settings-status"]');
      assert.match(status, /3–30/);
      assert.match(status, lang === 'en' ? /not saved/ : /فلم تُحفظ/);
      assert.equal(await page.inputValue('#setting-auto_backup_count'), '۱۰۰');
      await page.evaluate(() => window.scrollTo(0, 0));
      await assertAccessible(page, `settings-refused-${lang}`);
      await screenshots(app, 'settings-refused', lang);
    } finally {
      assert.equal(await app.stop(), 0);
    }
  });

  test(`history: focus after a deletion, and the History button back to the list (${lang})`, async () => {
    const app = await openApp({ lang });
    try {
      const { page } = app;
      await saveRecords(page, [0, 1, 2, 3].map((i) => generatedRecord(i)));
      await goTo(page, lang, 'history');
      await page.waitForSelector('.history-row');
      // Delete the second row: the keyboard lands on the row that took its place.
      await page.click('.history-row:nth-child(2) [data-testid="history-delete"]');
      await page.click('[data-testid="history-delete-confirm"]');
      await page.waitForFunction(() => document.querySelectorAll('.history-row').length === 3);
      await page.waitForFunction(() => document.activeElement?.classList.contains('history-domain'));
      assert.equal(
        await page.evaluate(() => document.activeElement.closest('.history-row').dataset.id),
        await page.evaluate(() => document.querySelectorAll('.history-row')[1].dataset.id),
      );
      // Delete the last one through the keyboard: the new last row takes the focus.
      await page.click('.history-row:nth-child(3) [data-testid="history-delete"]');
      await page.click('[data-testid="history-delete-confirm"]');
      await page.waitForFunction(() => document.querySelectorAll('.history-row').length === 2);
      await page.waitForFunction(
        () => document.activeElement === document.querySelectorAll('.history-row .history-domain')[1],
      );

      // A saved result open: the History button goes back to the list.
      await page.click('.history-row:nth-child(1) .history-domain');
      await page.waitForSelector('[data-testid="history-opened"]');
      await goTo(page, lang, 'history');
      await page.waitForSelector('[data-testid="history-rows"]');
      assert.equal(await page.$('[data-testid="history-opened"]'), null);
    } finally {
      assert.equal(await app.stop(), 0);
    }
  });

  test(`an unreachable site is told as one thing: a refused connection (${lang})`, async () => {
    const app = await openApp({ lang });
    try {
      const { page } = app;
      await page.fill('#audit-url', 'http://127.0.0.1:1/');
      await page.press('#audit-url', 'Enter');
      await page.waitForSelector('[data-testid="source-card"]');
      assert.equal(await page.getAttribute('[data-testid="source-card"] [data-failure]', 'data-failure'), 'refused');
      assert.equal(await page.$('[data-testid="source-card"] .partial-note'), null);
      const text = await page.textContent('[data-testid="source-card"]');
      assert.doesNotMatch(text, /responded, but|استجاب، لكن/);
      await assertAccessible(page, `unreachable-${lang}`);
      await screenshots(app, 'unreachable-refused', lang);
    } finally {
      assert.equal(await app.stop(), 0);
    }
  });
}
