// The other outcomes of the audit screen: a site that does not answer (the source card), a text
// that is not an address (nothing is sent), and a language switch that redraws a result without
// auditing again.
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { test } from 'node:test';

import {
  assertAccessible,
  auditSample,
  freePort,
  openApp,
  recordCommands,
  screenshots,
} from './ui-support.mjs';

const TEXT = {
  ar: {
    unreachable: 'تعذّر الوصول إلى الموقع',
    transport: 'تعذّر إكمال الوصول',
    failed: 'فشل التدقيق',
    cancelled: 'أُلغي التدقيق',
    invalid:
      'الرابط الذي كتبته غير صالح: يُقبل http أو https مع مضيفٍ فيه نقطة، أو أحد أسماء الجهاز المحلي الثلاثة (localhost · 127.0.0.1 · [::1]).',
  },
  en: {
    unreachable: 'Could not reach the site',
    transport: 'Could not complete the request',
    failed: 'Audit failed',
    cancelled: 'Audit cancelled',
    invalid:
      'The URL you typed is not a valid one: http or https is accepted with a host containing a dot, or one of the three local machine names (localhost · 127.0.0.1 · [::1]).',
  },
};

for (const lang of ['ar', 'en']) {
  test(`a site that does not answer, and a text that is not an address (${lang})`, async () => {
    const app = await openApp({ lang });
    try {
      const { page } = app;
      const commands = recordCommands(page);
      const port = await freePort();
      await page.fill('#audit-url', `http://127.0.0.1:${port}/`);
      await page.click('[data-testid="run"]');
      await page.waitForSelector('[data-testid="source-card"]');
      assert.equal(await page.textContent('#source-title'), TEXT[lang].unreachable);
      assert.equal(await page.textContent('[data-verdict="transport-failure"]'), TEXT[lang].transport);
      assert.equal(await page.locator('[data-testid="result-view"]').count(), 0);
      assert.deepEqual(commands, ['run_audit']);
      await assertAccessible(page, `unreachable-${lang}`);
      await screenshots(app, 'unreachable', lang);

      for (const text of ['intranet', 'ftp://example.com', 'http://exa mple.com']) {
        await page.fill('#audit-url', text);
        assert.equal(await page.getAttribute('[data-testid="run"]', 'aria-disabled'), 'true');
        await page.click('[data-testid="run"]', { force: true });
        await page.press('#audit-url', 'Enter');
        await page.waitForSelector('[data-testid="failure"]');
        assert.equal(await page.textContent('#failure-title'), TEXT[lang].failed);
        assert.equal(await page.textContent('[data-testid="failure"] p'), TEXT[lang].invalid);
      }
      assert.deepEqual(commands, ['run_audit'], 'an invalid address was sent');
      assert.equal(await page.getAttribute('#audit-url', 'aria-invalid'), 'true');
      await assertAccessible(page, `invalid-url-${lang}`);
      await screenshots(app, 'invalid-url', lang);
      assert.deepEqual(await app.cspViolations(), []);
    } finally {
      await app.stop();
    }
  });
}

// A site that accepts the first request and never answers it: Cancel ends the run at once with
// the cancelled card, and nothing is saved.
for (const lang of ['ar', 'en']) {
  test(`cancel while the site holds the first request (${lang})`, async () => {
    const held = [];
    const silent = createServer((socket) => held.push(socket));
    await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));
    const app = await openApp({ lang });
    try {
      const { page } = app;
      const commands = recordCommands(page);
      await page.fill('#audit-url', `http://127.0.0.1:${silent.address().port}/`);
      await page.click('[data-testid="run"]');
      await page.waitForSelector('[data-testid="crawl-panel"] button');
      while (held.length === 0) await new Promise((resolve) => setTimeout(resolve, 50));
      const started = Date.now();
      await page.click('[data-testid="crawl-panel"] button');
      await page.waitForSelector('[data-testid="cancelled"]', { timeout: 10000 });
      assert.ok(Date.now() - started < 10000);
      assert.equal(await page.textContent('#cancelled-title'), TEXT[lang].cancelled);
      assert.equal(await page.locator('[data-testid="source-card"]').count(), 0);
      assert.deepEqual(commands, ['run_audit', 'cancel_audit']);
      await assertAccessible(page, `cancelled-${lang}`);
      await screenshots(app, 'cancelled', lang);
    } finally {
      await app.stop();
      for (const socket of held) socket.destroy();
      silent.close();
    }
  });
}

test('switching the language redraws the result from the same audit', async () => {
  const app = await openApp({ lang: 'ar' });
  try {
    const { page } = app;
    await auditSample(page);
    await page.click('[data-pillar="seo"] .pillar-head');
    const before = {
      score: await page.textContent('[data-testid="score"]'),
      audited: await page.textContent('.score-area .facts div:nth-child(3) dd'),
      finding: await page.textContent('[data-pillar="seo"] .finding h4'),
      pillar: await page.textContent('[data-pillar="seo"] .pillar-name'),
    };
    const commands = recordCommands(page);
    await page.click('.btn-lang');
    await page.waitForFunction(() => document.documentElement.dir === 'ltr');
    const after = {
      score: await page.textContent('[data-testid="score"]'),
      audited: await page.textContent('.score-area .facts div:nth-child(3) dd'),
      finding: await page.textContent('[data-pillar="seo"] .finding h4'),
      pillar: await page.textContent('[data-pillar="seo"] .pillar-name'),
    };
    assert.deepEqual(commands, [], 'the switch called the core');
    assert.equal(after.score, before.score);
    assert.equal(after.pillar, 'SEO');
    assert.equal(before.pillar, 'تحسين محركات البحث');
    assert.match(after.finding, /^[\x20-\x7e’–—]+$/, `English finding title expected: ${after.finding}`);
    assert.match(before.finding, /[\u0600-\u06ff]/);
    assert.notEqual(after.audited, before.audited);
    assert.equal(await page.getAttribute('[data-pillar="seo"] .pillar-head', 'aria-expanded'), 'true');
    // Nothing in Arabic script is left on the English screen but the language switch and what
    // the audited (Arabic) site itself said, which is shown as it came.
    const arabicLeft = await page.evaluate(() =>
      [...document.querySelectorAll('body *')]
        .filter(
          (e) =>
            e.childElementCount === 0 &&
            /[\u0600-\u06ff]/.test(e.textContent) &&
            !e.closest('.btn-lang, bdi[dir="auto"], pre'),
        )
        .map((e) => e.textContent.slice(0, 60)),
    );
    assert.deepEqual(arabicLeft, []);
    await page.click('.btn-lang');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    assert.equal(await page.textContent('[data-pillar="seo"] .finding h4'), before.finding);
    assert.deepEqual(commands, []);
  } finally {
    await app.stop();
  }
});
