// The settings screen in a real browser against `qaymora serve`: the storage facts, the save
// rules of the preferences, a backup now, a saved copy, and a restore through the screen (the
// chosen file streamed to the server, previewed, confirmed by the typed word, reported, read
// again).
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { call, generatedRecord, goTo, saveRecords } from './history-support.mjs';
import { assertAccessible, download, openApp, scratchDir, screenshots } from './ui-support.mjs';

const TEXT = {
  ar: {
    installed: 'مثبَّت — البيانات في مجلد بيانات المستخدم',
    saved: 'حُفظت الإعدادات',
    partial:
      'تعذّر حفظ بعض الإعدادات — عدد النسخ الاحتياطية المحتفَظ بها: قيمة غير صالحة — اترك الحقل فارغاً لاستخدام الافتراضي',
    backupDone: 'أُنشئت النسخة الاحتياطية',
    copySaved: 'حُفظت النسخة',
    rejected: 'الحزمة مرفوضة — لم يُكتب شيء',
    word: 'استعادة',
    otherWord: 'restore',
    restored: 'تمّت الاستعادة',
  },
  en: {
    installed: 'Installed — data in the user data folder',
    saved: 'Settings saved',
    partial:
      'Some settings could not be saved — Number of backups to keep: Invalid value — leave the field empty to use the default',
    backupDone: 'Backup created',
    copySaved: 'The copy was saved',
    rejected: 'The bundle was refused — nothing was written',
    word: 'RESTORE ',
    otherWord: 'استعادة',
    restored: 'Restored',
  },
};

const setting = (page, key) => call(page, 'get_setting_value', { key });

// Saves and waits for the status line to read `expected` (each save here changes it).
async function saveAndWait(page, expected) {
  await page.click('[data-testid="settings-save"]');
  await page.waitForFunction(
    (text) => document.querySelector('[data-testid="settings-status"]')?.textContent === text,
    expected,
  );
}

for (const lang of ['ar', 'en']) {
  test(`settings: storage facts, preferences, backup and copy (${lang})`, async () => {
    const app = await openApp({ lang });
    try {
      const { page } = app;
      await saveRecords(page, [0, 1, 2].map((i) => generatedRecord(i)));
      await goTo(page, lang, 'settings');
      await page.waitForSelector('[data-testid="storage-facts"]');
      assert.equal(await page.textContent('[data-testid="run-mode"]'), TEXT[lang].installed);
      const info = await call(page, 'storage_info');
      assert.ok(info.dataDir.startsWith(app.serve.scratch));
      assert.ok((await page.textContent('[data-testid="storage-facts"]')).includes(info.dbPath));
      assert.equal(await page.textContent('[data-testid="audit-count"]'), '3');
      assert.equal(await page.getAttribute('#setting-crawl_max_pages', 'placeholder'), '50');
      assert.equal(await page.getAttribute('[data-testid="settings-save"]', 'aria-disabled'), 'true');
      await page.evaluate(() => window.scrollTo(0, 0)); // the sticky bar covers nothing at the top
      await assertAccessible(page, `settings-${lang}`);
      await screenshots(app, 'settings', lang);

      // Arabic-Indic digits are read as the number they write.
      await page.fill('#setting-auto_backup_count', '٣٠');
      await saveAndWait(page, TEXT[lang].saved);
      assert.equal(await setting(page, 'auto_backup_count'), '30');
      assert.equal(await page.inputValue('#setting-auto_backup_count'), '30');

      await page.fill('#setting-auto_backup_count', '2.5');
      await page.fill('#setting-crawl_max_pages', '120');
      await page.selectOption('#setting-report_language', 'en');
      await saveAndWait(page, TEXT[lang].partial);
      assert.equal(await setting(page, 'auto_backup_count'), '30');
      assert.equal(await setting(page, 'crawl_max_pages'), '120');
      assert.equal(await setting(page, 'report_language'), 'en');
      await page.evaluate(() => window.scrollTo(0, 0)); // the sticky bar covers nothing at the top
      await assertAccessible(page, `settings-partial-${lang}`);
      await screenshots(app, 'settings-partial', lang);

      await page.fill('#setting-auto_backup_count', '');
      await saveAndWait(page, TEXT[lang].saved);
      assert.equal(await setting(page, 'auto_backup_count'), '');

      await page.click('[data-testid="backup-now"]');
      await page.waitForSelector('[data-testid="backup-line"]');
      const line = await page.textContent('[data-testid="backup-line"]');
      assert.ok(line.startsWith(TEXT[lang].backupDone), line);
      const path = line.slice(TEXT[lang].backupDone.length);
      assert.match(path, /qaymora_backup_\d+\.json$/);
      assert.ok(path.startsWith(info.backupDir) && existsSync(path), path);

      const copy = await download(page, '[data-testid="bundle-save"]');
      assert.match(copy.name, /^qaymora-bundle-\d{8}\.json$/);
      const bundle = JSON.parse(copy.text);
      assert.equal(bundle.app, 'qaymora-pro');
      assert.deepEqual(bundle.audits.map((a) => a.id), ['gen-00002', 'gen-00001', 'gen-00000']);
      await page.waitForSelector('[data-testid="bundle-line"]');
      assert.equal(await page.textContent('[data-testid="bundle-line"]'), `${TEXT[lang].copySaved}${copy.name}`);
      assert.deepEqual(app.messages.filter((m) => m.type === 'pageerror' || m.type === 'error'), []);
    } finally {
      assert.equal(await app.stop(), 0);
    }
  });

  test(`settings: restore round trip through the screen (${lang})`, async () => {
    const app = await openApp({ lang });
    try {
      const { page } = app;
      const original = [0, 1, 2].map((i) => generatedRecord(i));
      await saveRecords(page, original);
      await call(page, 'set_setting_value', { key: 'crawl_max_pages', value: '80' });
      await goTo(page, lang, 'settings');
      await page.waitForSelector('[data-testid="storage-facts"]');
      const copy = await download(page, '[data-testid="bundle-save"]');

      // The history changes after the copy.
      await call(page, 'delete_audit_record', { id: 'gen-00001' });
      await saveRecords(page, [7, 8].map((i) => generatedRecord(i)));
      await call(page, 'set_setting_value', { key: 'crawl_max_pages', value: '5' });

      const choose = async (file) => {
        const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-testid="bundle-restore"]')]);
        await chooser.setFiles(file);
      };

      // A refused bundle never reaches the panel.
      const folder = scratchDir('qaymora-e2e-bundle-');
      const refused = join(folder, 'other.json');
      writeFileSync(refused, JSON.stringify({ app: 'other-app', audits: [] }));
      await choose(refused);
      await page.waitForSelector('[data-testid="bundle-line"]');
      assert.ok((await page.textContent('[data-testid="bundle-line"]')).startsWith(TEXT[lang].rejected));
      assert.equal(await page.locator('[data-testid="restore-panel"]').count(), 0);
      assert.equal((await call(page, 'storage_info')).auditCount, 4);

      await choose(copy.path);
      await page.waitForSelector('[data-testid="restore-panel"]');
      assert.equal(await page.textContent('[data-key="incomingAudits"]'), '3');
      assert.equal(await page.textContent('[data-key="currentAudits"]'), '4');
      await page.fill('#restore-word', TEXT[lang].otherWord);
      assert.equal(await page.getAttribute('[data-testid="restore-confirm"]', 'aria-disabled'), 'true');
      await page.fill('#restore-word', TEXT[lang].word);
      assert.equal(await page.getAttribute('[data-testid="restore-confirm"]', 'aria-disabled'), 'false');
      await page.evaluate(() => window.scrollTo(0, 0)); // the sticky bar covers nothing at the top
      await assertAccessible(page, `settings-restore-panel-${lang}`);
      await screenshots(app, 'settings-restore-panel', lang);
      await page.click('[data-testid="restore-confirm"]');
      await page.waitForSelector('[data-testid="restore-report"]');
      assert.equal(await page.textContent('#restore-report-title'), TEXT[lang].restored);
      assert.equal(await page.textContent('[data-key="importedAudits"]'), '3');
      assert.equal(await page.textContent('[data-key="replacedAudits"]'), '4');
      assert.equal(await page.locator('[data-testid="restore-panel"]').count(), 0);
      // Read again: the storage facts and the preferences are the restored ones.
      await page.waitForFunction(() => document.querySelector('[data-testid="audit-count"]')?.textContent === '3');
      assert.equal(await page.inputValue('#setting-crawl_max_pages'), '80');
      const page1 = await call(page, 'list_audits_page', { limit: 50, offset: 0 });
      assert.deepEqual(page1.items.map((s) => s.id), ['gen-00002', 'gen-00001', 'gen-00000']);
      await page.evaluate(() => window.scrollTo(0, 0)); // the sticky bar covers nothing at the top
      await assertAccessible(page, `settings-restored-${lang}`);
      await screenshots(app, 'settings-restored', lang);
    } finally {
      assert.equal(await app.stop(), 0);
    }
  });
}
