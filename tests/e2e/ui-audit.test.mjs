// The sample-site audit on the audit screen, in Arabic and in English: the result view complete,
// a pillar opened, a finding copied as Markdown, every export downloaded (the SARIF one checked
// against its schema), no policy violation, no axe violation.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  assertAccessible,
  assertNoHorizontalOverflow,
  auditSample,
  checkSarif,
  download,
  openApp,
  recordCommands,
  screenshots,
} from './ui-support.mjs';

const EXPORTS = [
  ['html', /^qaymora-report-demo\.qaymora\.test-\d{8}\.html$/],
  ['markdown', /^qaymora-report-demo\.qaymora\.test-\d{8}-text\.md$/],
  ['json', /^qaymora-report-demo\.qaymora\.test-\d{8}\.json$/],
  ['sarif', /^qaymora-report-demo\.qaymora\.test-\d{8}\.sarif$/],
  ['agents', /^qaymora-report-demo\.qaymora\.test-\d{8}-agents\.md$/],
];

const TEXT = {
  ar: { copied: 'نُسخ', auditedAt: 'وقت التدقيق', saved: 'حُفظ التقرير', title: 'قيمورة برو 2027 — Tarnix Soft' },
  en: { copied: 'Copied', auditedAt: 'Audited at', saved: 'Report saved', title: 'Qaymora Pro 2027 — Tarnix Soft' },
};

for (const lang of ['ar', 'en']) {
  test(`the sample site audited, opened, copied and exported (${lang})`, async () => {
    const app = await openApp({ lang });
    try {
      const { page } = app;
      assert.equal(await page.title(), TEXT[lang].title);
      assert.equal(await page.getAttribute('html', 'dir'), lang === 'ar' ? 'rtl' : 'ltr');
      await assertAccessible(page, `audit-empty-${lang}`);
      await screenshots(app, 'audit-empty', lang);

      const commands = recordCommands(page);
      await auditSample(page);
      assert.deepEqual(commands, ['run_audit', 'save_audit_record']);
      assert.equal(await page.inputValue('#audit-url'), 'https://demo.qaymora.test/');

      // The result view, section by section.
      const sections = await page.$$eval('[data-testid="result-view"] > *', (nodes) =>
        nodes.map((n) => n.getAttribute('data-testid') ?? n.className.split(' ').pop()),
      );
      assert.deepEqual(sections, ['score-area', 'export-panel', 'findings']);
      assert.match(await page.textContent('[data-testid="score"]'), /^\d{1,3}$/);
      assert.match(await page.textContent('[data-testid="grade"]'), /^(A\+|A|B|C|D|F)$/);
      assert.equal(await page.locator('[data-status]').count(), 4);
      assert.equal(await page.locator('[data-severity]').count(), 4);
      assert.equal(await page.locator('.pillar-card').count(), 9);
      const facts = await page.$$eval('.score-area .facts dd', (dds) => dds.map((d) => d.textContent));
      assert.equal(facts.length, 4);
      assert.equal(facts[0], 'demo.qaymora.test');
      assert.equal(facts[1], 'https://demo.qaymora.test/');
      assert.doesNotMatch(await page.textContent('body'), /[\u0660-\u0669\u06f0-\u06f9]/, 'Arabic-Indic digits on screen');
      await assertAccessible(page, `result-${lang}`);
      await assertNoHorizontalOverflow(page);
      await screenshots(app, 'result', lang);

      // One pillar opens to the full row with its findings.
      await page.click('[data-pillar="security"] .pillar-head');
      assert.equal(await page.getAttribute('[data-pillar="security"] .pillar-head', 'aria-expanded'), 'true');
      assert.ok((await page.locator('[data-pillar="security"] .finding').count()) > 5);
      await assertAccessible(page, `pillar-open-${lang}`);
      await screenshots(app, 'pillar-open', lang);

      // The finding copied as Markdown.
      const copy = page.locator('[data-rule="sec-csp-missing"] .finding-foot .copy button');
      await copy.click();
      await page.waitForFunction(
        ([selector, text]) => document.querySelector(selector)?.textContent === text,
        ['[data-rule="sec-csp-missing"] .finding-foot .copy button', TEXT[lang].copied],
      );
      const copied = await page.evaluate(() => navigator.clipboard.readText());
      const title = await page.textContent('[data-rule="sec-csp-missing"] h4');
      assert.ok(copied.startsWith('#### [') && copied.includes(`] ${title}\n`), copied.slice(0, 200));

      // Every export tile gives a file; the report language follows the interface.
      const files = {};
      for (const [format, name] of EXPORTS) {
        const file = await download(page, `[data-format="${format}"]`);
        assert.match(file.name, name);
        assert.ok(file.text.length > 200, `${format} export is empty`);
        await page.waitForSelector(`.notice[data-channel="export"]:has-text("${file.name}")`);
        files[format] = file;
      }
      assert.match(files.html.text, /^<!doctype html>/i);
      assert.equal(JSON.parse(files.json.text).domain ?? JSON.parse(files.json.text).result?.domain, 'demo.qaymora.test');
      checkSarif(files.sarif.path);
      // The copy button gives exactly the block the Markdown export holds.
      assert.ok(files.markdown.text.includes(copied), 'the copied finding is not the exported block');
      // A date reads the same on screen and in the export.
      const exported = new RegExp(`^- ${TEXT[lang].auditedAt}: (.*)$`, 'm').exec(files.markdown.text);
      assert.ok(exported, 'no audited-at line in the Markdown export');
      assert.equal(facts[2], exported[1]);
      assert.equal(await page.locator('.notice[data-channel="export"] .notice-title').textContent(), TEXT[lang].saved);

      // A report language saved in the settings wins over the interface for files, never for
      // the copy button.
      const other = lang === 'ar' ? 'en' : 'ar';
      await page.evaluate(async (value) => {
        const token = document.querySelector('meta[name="qaymora-token"]').content;
        const answer = await fetch('/api/invoke', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Qaymora-Token': token },
          body: JSON.stringify({ command: 'set_setting_value', args: { key: 'report_language', value } }),
        }).then((r) => r.json());
        if (!answer.ok) throw new Error(JSON.stringify(answer));
      }, other);
      const otherFile = await download(page, '[data-format="markdown"]');
      assert.ok(otherFile.text.startsWith(other === 'ar' ? '# تقرير تدقيق الموقع: ' : '# Site Audit Report: '));
      await page.evaluate(() => navigator.clipboard.writeText(''));
      await page.waitForFunction(
        ([selector, text]) => document.querySelector(selector)?.textContent !== text,
        ['[data-rule="sec-csp-missing"] .finding-foot .copy button', TEXT[lang].copied],
      );
      await copy.click();
      await page.waitForFunction(
        ([selector, text]) => document.querySelector(selector)?.textContent === text,
        ['[data-rule="sec-csp-missing"] .finding-foot .copy button', TEXT[lang].copied],
      );
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), copied);

      assert.deepEqual(await app.cspViolations(), []);
      assert.deepEqual(app.messages.filter((m) => m.type === 'error' || m.type === 'pageerror'), []);
    } finally {
      await app.stop();
    }
  });
}
