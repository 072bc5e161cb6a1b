// The findings of the sample-site audit as a person reads them, in Arabic and in English: the
// "fix first" links open their finding, several pillars open at once, passes wait behind a closed
// group, the issues-only filter, engine Markdown drawn as strong and code, each fix line in its
// own direction, and the four screens keeping their names in the top bar at 1024×700.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { SIZES, assertAccessible, assertNoHorizontalOverflow, auditSample, openApp, screenshots } from './ui-support.mjs';

const PASSED = { ar: 'الفحوص الناجحة', en: 'Passed checks' };
const NAV = {
  ar: ['التدقيق', 'المقارنة', 'السجلّ', 'الإعدادات'],
  en: ['Audit', 'Compare', 'History', 'Settings'],
};

for (const lang of ['ar', 'en']) {
  test(`findings: fix first, failures first, filter, Markdown and fix lines (${lang})`, async () => {
    const app = await openApp({ lang });
    try {
      const { page } = app;
      await auditSample(page);

      // The fix-first list sits inside the findings section, above the pillars.
      const links = page.locator('[data-testid="fix-first"] a');
      assert.equal(await links.count(), 5);
      assert.equal(
        await page.evaluate(() => {
          const list = document.querySelector('[data-testid="fix-first"]');
          const grid = document.querySelector('.pillar-grid');
          return !!(list.compareDocumentPosition(grid) & Node.DOCUMENT_POSITION_FOLLOWING);
        }),
        true,
      );
      // A link opens its pillar and brings its finding into view with the focus on it.
      const second = links.nth(1);
      const id = await second.getAttribute('data-finding');
      await second.click();
      const card = page.locator(`[id="finding-${id}"]`);
      await card.waitFor({ state: 'visible' });
      assert.equal(await page.evaluate(() => document.activeElement?.id), `finding-${id}`);
      assert.equal(await card.evaluate((c) => c.classList.contains('status-issue')), true);
      const box = await card.boundingBox();
      assert.ok(box && box.y >= 0 && box.y < SIZES.wide.height, `finding at ${box?.y}`);

      // Several pillars open at once.
      for (const pillar of ['security', 'responsive', 'accessibility']) {
        const head = page.locator(`[data-pillar="${pillar}"] .pillar-head`);
        if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();
      }
      const open = await page.$$eval('.pillar-head[aria-expanded="true"]', (n) => n.length);
      assert.ok(open >= 3, `${open} pillars open`);

      // Inside a pillar: issues by severity, then manual, then unavailable; passes behind a
      // closed group whose severity chips are muted.
      const rows = await page.$$eval('[data-pillar="security"] .pillar-body > .finding', (cards) =>
        cards.map((c) => [c.className.match(/status-(\w+)/)[1], c.querySelector('[data-severity]').dataset.severity]),
      );
      const rank = { issue: 0, manual: 1, unavailable: 2 };
      const sev = { high: 0, medium: 1, low: 2, info: 3 };
      const keys = rows.map(([s, v]) => [rank[s], s === 'issue' ? sev[v] : 0]);
      assert.deepEqual(keys, [...keys].sort((a, b) => a[0] - b[0] || a[1] - b[1]));
      assert.ok(rows.every(([s]) => s !== 'pass'));
      const group = page.locator('[data-pillar="security"] details.passed-group');
      assert.equal(await group.evaluate((d) => d.open), false);
      assert.match(await group.locator('summary').textContent(), new RegExp(`^${PASSED[lang]} \\(\\d+\\)$`));
      assert.equal(await group.locator('.finding').first().isVisible(), false);
      await group.locator('summary').click();
      const chip = group.locator('.finding-head [data-severity]').first();
      assert.equal(await chip.getAttribute('class'), 'chip sev-muted');
      const colours = await page.evaluate(() => {
        const muted = getComputedStyle(document.querySelector('.passed-group .sev-muted')).color;
        const high = getComputedStyle(document.querySelector('.pillar-body > .finding .sev-high') ?? document.body).color;
        return { muted, high };
      });
      assert.notEqual(colours.muted, colours.high);

      // A value in both languages reads in the screen's direction, each language isolated.
      const bilingual = page.locator('[data-rule="sec-csp-missing"] .evidence dd > bdi.bi').first();
      assert.equal(await bilingual.evaluate((b) => getComputedStyle(b).direction), lang === 'ar' ? 'rtl' : 'ltr');

      // Engine Markdown: strong and code drawn, no marker left in the engine texts.
      const texts = await page.$$eval('.pillar-body .finding-desc, .pillar-body .finding h4', (n) =>
        n.map((e) => e.textContent),
      );
      assert.deepEqual(texts.filter((x) => /\*\*|`/.test(x)), []);
      assert.ok((await page.locator('.pillar-body .finding-desc code').count()) > 0);
      assert.ok((await page.locator('.pillar-body .finding-desc strong').count()) > 0);
      // An engine evidence text quotes its values as code.
      const responsivePassed = page.locator('[data-pillar="responsive"] details.passed-group');
      await responsivePassed.locator('summary').click();
      const evidence = page.locator('[data-rule="rsp-viewport-no-device-width"] .ev-text');
      assert.ok((await evidence.locator('code', { hasText: 'user-scalable=no' }).count()) >= 2);
      await evidence.scrollIntoViewIfNeeded();
      await app.screenshot(`ui-findings-evidence-${lang}`);

      // The Arabic comment line of a fix: its code runs left to right, to the left of the
      // Arabic words in the right-to-left line.
      const fix = page.locator('[data-rule="a11y-focus-visible-manual"] .code');
      if (lang === 'ar') {
        const order = await fix.evaluate((pre) => {
          const line = [...pre.querySelectorAll('.code-line')].find((l) => l.textContent.includes('خطأ ←'));
          const code = [...line.querySelectorAll('bdi')].find((b) => b.textContent.startsWith('*:focus'));
          const range = document.createRange();
          const word = [...line.childNodes].find((n) => n.nodeType === 3 && n.textContent.includes('خطأ'));
          range.setStart(word, word.textContent.indexOf('خطأ'));
          range.setEnd(word, word.textContent.indexOf('خطأ') + 3);
          const w = range.getBoundingClientRect();
          // The code reads left to right: its first character is drawn leftmost.
          const first = document.createRange();
          first.setStart(code.firstChild, 0);
          first.setEnd(code.firstChild, 1);
          const last = document.createRange();
          last.setStart(code.firstChild, code.textContent.length - 1);
          last.setEnd(code.firstChild, code.textContent.length);
          return {
            dir: getComputedStyle(line).direction,
            codeLeftOfWord: code.getBoundingClientRect().right <= w.left + 1,
            codeLtr: first.getBoundingClientRect().left < last.getBoundingClientRect().left,
          };
        });
        assert.deepEqual(order, { dir: 'rtl', codeLeftOfWord: true, codeLtr: true });
      }
      // No fix line is cut: every line fits inside its block or wraps.
      const cut = await page.$$eval('.pillar-body .code', (pres) =>
        pres.filter((p) => p.scrollWidth > p.clientWidth + 1).length,
      );
      assert.equal(cut, 0);
      await fix.scrollIntoViewIfNeeded();
      await app.screenshot(`ui-findings-fix-${lang}`);

      // Issues only: no pass, manual or unavailable card, no passed group.
      await page.check('.issues-only input');
      const statuses = await page.$$eval('.pillar-body .finding', (cards) =>
        cards.map((c) => c.className.match(/status-(\w+)/)[1]),
      );
      assert.ok(statuses.length > 0);
      assert.deepEqual([...new Set(statuses)], ['issue']);
      assert.equal(await page.locator('.passed-group').count(), 0);
      await assertAccessible(page, `findings-issues-only-${lang}`);
      await page.uncheck('.issues-only input');

      await page.evaluate(() => window.scrollTo(0, 0));
      await assertNoHorizontalOverflow(page);
      await screenshots(app, 'findings', lang);
    } finally {
      await app.stop();
    }
  });

  test(`the top bar keeps the four screen names at 1024×700 (${lang})`, async () => {
    const app = await openApp({ lang, viewport: SIZES.small });
    try {
      const { page } = app;
      const labels = await page.$$eval('.nav .btn-nav .bar-label', (spans) =>
        spans.map((s) => {
          const r = s.getBoundingClientRect();
          return { text: s.textContent, width: r.width, height: r.height };
        }),
      );
      assert.deepEqual(
        labels.map((l) => l.text),
        NAV[lang],
      );
      for (const l of labels) assert.ok(l.width > 20 && l.height > 10, JSON.stringify(l));
      // Nothing of the bar spills out of the window or onto a second row.
      const bar = await page.$eval('.topbar', (b) => ({ height: b.getBoundingClientRect().height, width: b.scrollWidth }));
      assert.ok(bar.width <= SIZES.small.width, JSON.stringify(bar));
      assert.ok(bar.height < 80, JSON.stringify(bar));
      await assertNoHorizontalOverflow(page);
      await app.screenshot(`ui-topbar-${lang}-1024x700`);
    } finally {
      await app.stop();
    }
  });
}
