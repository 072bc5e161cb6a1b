// The history screen in a real browser against `qaymora serve`: pages of 50 over 120 saved
// results, a grade the engine does not give, opening (and reopening after a screen switch),
// deleting through the danger dialog, a result removed behind the screen's back, the empty
// state and the domain filter.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { call, generatedRecord, goTo, saveRecords } from './history-support.mjs';
import { assertAccessible, openApp, screenshots } from './ui-support.mjs';

const TEXT = {
  ar: {
    noGrade: 'بلا تقدير',
    missing: 'لم يُعثر على هذه النتيجة',
    gone: 'لم تُحذف النتيجة لأنها لم تعد في السجلّ',
    deleted: 'حُذفت النتيجة',
    deleteTitle: 'حذف نتيجة محفوظة',
    empty: 'لا نتائج محفوظة بعد',
    opening: 'جارٍ قراءة النتيجة المحفوظة…',
    savedReport: 'تقريرٌ محفوظ، يُعرض كما قيس وقت التدقيق —',
  },
  en: {
    noGrade: 'No grade',
    missing: 'This result was not found',
    gone: 'The result was not deleted because it is no longer in the history',
    deleted: 'The result was deleted',
    deleteTitle: 'Delete a saved result',
    empty: 'No saved results yet',
    opening: 'Reading the saved result…',
    savedReport: 'A saved report, shown as it was measured at audit time —',
  },
};

const count = (page) => page.textContent('[data-testid="history-count"]');
const rowIds = (page) => page.$$eval('.history-row', (rows) => rows.map((r) => r.dataset.id));
const row = (id) => `.history-row[data-id="${id}"]`;
const newest = (n) => Array.from({ length: n }, (_, i) => `gen-${String(n - 1 - i).padStart(5, '0')}`);

for (const lang of ['ar', 'en']) {
  test(`history: 120 saved results, open, delete, removed behind the screen (${lang})`, async () => {
    const app = await openApp({ lang });
    try {
      const { page } = app;
      const records = Array.from({ length: 120 }, (_, i) => generatedRecord(i));
      records[119] = generatedRecord(119, { grade: 'B+', score: 88 });
      await saveRecords(page, records);
      await goTo(page, lang, 'history');
      await page.waitForSelector('[data-testid="history-rows"]');
      assert.equal(await count(page), '50 / 120');
      assert.deepEqual(await rowIds(page), newest(120).slice(0, 50));
      const badge = page.locator(`${row('gen-00119')} [data-testid="no-grade"]`);
      assert.equal(await badge.textContent(), TEXT[lang].noGrade);
      assert.equal(await badge.getAttribute('title'), 'B+');
      assert.equal(await page.textContent(`${row('gen-00118')} [data-testid="grade-badge"]`), 'C');
      await page.evaluate(() => window.scrollTo(0, 0)); // the sticky bar covers nothing at the top
      await assertAccessible(page, `history-list-${lang}`);
      await screenshots(app, 'history-list', lang);

      await page.click('[data-testid="history-load-more"]');
      await page.waitForFunction(() => document.querySelector('[data-testid="history-count"]')?.textContent === '100 / 120');
      await page.click('[data-testid="history-load-more"]');
      await page.waitForFunction(() => document.querySelector('[data-testid="history-count"]')?.textContent === '120 / 120');
      assert.equal(await page.locator('[data-testid="history-load-more"]').count(), 0);
      assert.deepEqual(await rowIds(page), newest(120));

      // Opened, kept by the shell across a screen switch, and closed again.
      await page.click(`${row('gen-00117')} .history-domain`);
      await page.waitForSelector('[data-testid="result-view"]');
      assert.equal(
        (await page.textContent('.saved-report')).trim(),
        `${TEXT[lang].savedReport} http://site00117.example`,
      );
      assert.ok((await page.textContent('.saved-line')).length > 10);
      await page.evaluate(() => window.scrollTo(0, 0)); // the sticky bar covers nothing at the top
      await assertAccessible(page, `history-opened-${lang}`);
      await screenshots(app, 'history-opened', lang);
      await goTo(page, lang, 'audit');
      await goTo(page, lang, 'history');
      await page.waitForSelector('[data-testid="result-view"]');
      assert.equal(await page.textContent('[data-testid="result-view"] .facts bdi.url'), 'https://site00117.example/');
      await page.click('[data-testid="history-back"]');
      await page.waitForSelector('[data-testid="history-rows"]');
      // The screen was created again, so it starts from the first 50.
      assert.equal(await count(page), '50 / 120');

      // Removed behind the screen's back: opening shows the missing card, deleting says it is gone.
      assert.equal(await call(page, 'delete_audit_record', { id: 'gen-00110' }), true);
      await page.click(`${row('gen-00110')} .history-domain`);
      await page.waitForSelector('[data-testid="history-missing"]');
      assert.equal(await page.textContent('[data-testid="history-missing"] h2'), TEXT[lang].missing);
      await page.evaluate(() => window.scrollTo(0, 0)); // the sticky bar covers nothing at the top
      await assertAccessible(page, `history-missing-${lang}`);
      await screenshots(app, 'history-missing', lang);
      await page.click('[data-testid="history-back"]');
      await page.click(`${row('gen-00110')} [data-testid="history-delete"]`);
      await page.waitForSelector('[data-testid="history-delete"][open]');
      assert.equal(await page.textContent('#history-delete-title'), TEXT[lang].deleteTitle);
      assert.match(await page.textContent('#history-delete-text'), /— site00110\.example$/);
      await page.evaluate(() => window.scrollTo(0, 0)); // the sticky bar covers nothing at the top
      await assertAccessible(page, `history-delete-dialog-${lang}`);
      await screenshots(app, 'history-delete-dialog', lang);
      await page.click('[data-testid="history-delete-confirm"]');
      await page.waitForSelector('[data-testid="history-notice"]');
      assert.equal(await page.textContent('[data-testid="history-notice"]'), TEXT[lang].gone);
      await page.waitForFunction(() => document.querySelector('[data-testid="history-count"]')?.textContent === '50 / 119');

      // A plain delete.
      await page.click(`${row('gen-00100')} [data-testid="history-delete"]`);
      await page.click('[data-testid="history-delete-confirm"]');
      await page.waitForFunction(() => document.querySelector('[data-testid="history-count"]')?.textContent === '50 / 118');
      assert.equal(await page.textContent('[data-testid="history-notice"]'), TEXT[lang].deleted);
      assert.equal(await call(page, 'get_audit_record', { id: 'gen-00100' }), null);
      assert.equal(await page.locator(row('gen-00100')).count(), 0);
      assert.deepEqual(app.messages.filter((m) => m.type === 'pageerror' || m.type === 'error'), []);
    } finally {
      assert.equal(await app.stop(), 0);
    }
  });

  test(`history: deleting the last result leaves the empty state (${lang})`, async () => {
    const app = await openApp({ lang, viewport: { width: 1024, height: 700 } });
    try {
      const { page } = app;
      await saveRecords(page, [generatedRecord(0)]);
      await goTo(page, lang, 'history');
      await page.waitForSelector('[data-testid="history-rows"]');
      assert.equal(await count(page), '1 / 1');
      await page.click('[data-testid="history-delete"]');
      await page.click('[data-testid="history-delete-confirm"]');
      await page.waitForSelector('[data-testid="history-empty"]');
      assert.equal(await page.textContent('[data-testid="history-empty"] h2'), TEXT[lang].empty);
      assert.equal(await page.textContent('[data-testid="history-notice"]'), TEXT[lang].deleted);
      await page.evaluate(() => window.scrollTo(0, 0)); // the sticky bar covers nothing at the top
      await assertAccessible(page, `history-empty-${lang}`);
      await screenshots(app, 'history-empty', lang);
    } finally {
      assert.equal(await app.stop(), 0);
    }
  });
}

test('history: the domain filter pages one domain, newest first', async () => {
  const app = await openApp({ lang: 'en' });
  try {
    const { page } = app;
    const records = Array.from({ length: 130 }, (_, i) =>
      generatedRecord(i, { body: null, domain: i % 2 === 0 ? 'even.example' : undefined }),
    );
    await saveRecords(page, records);
    await goTo(page, 'en', 'history');
    await page.waitForSelector('[data-testid="history-rows"]');
    assert.equal(await count(page), '50 / 130');
    await page.fill('#history-filter', ' Even.Example ');
    await page.press('#history-filter', 'Enter');
    await page.waitForFunction(() => document.querySelector('[data-testid="history-count"]')?.textContent === '50 / 65');
    const evens = records.filter((r) => r.domain === 'even.example').map((r) => r.id).reverse();
    assert.deepEqual(await rowIds(page), evens.slice(0, 50));
    await page.click('[data-testid="history-load-more"]');
    await page.waitForFunction(() => document.querySelector('[data-testid="history-count"]')?.textContent === '65 / 65');
    assert.deepEqual(await rowIds(page), evens);
    await screenshots(app, 'history-filter', 'en');
    await page.fill('#history-filter', 'nowhere.example');
    await page.press('#history-filter', 'Enter');
    await page.waitForSelector('[data-testid="history-filter-empty"]');
    await page.fill('#history-filter', '');
    await page.waitForFunction(() => document.querySelector('[data-testid="history-count"]')?.textContent === '50 / 130');
  } finally {
    assert.equal(await app.stop(), 0);
  }
});
