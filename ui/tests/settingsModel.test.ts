import { beforeEach, describe, expect, it } from 'vitest';
import { errorText, setBridge } from '../src/bridge/bridge';
import { TestBridge } from '../src/bridge/double';
import {
  type SettingValues,
  bundleFileName,
  bundleStamp,
  confirmWordMatches,
  normaliseReportLanguage,
  prepareValue,
  readWholeNumber,
  saveErrorText,
  saveSettings,
} from '../src/settings/settingsModel';

let bridge: TestBridge;
let stored: Record<string, string>;
beforeEach(() => {
  stored = {};
  bridge = new TestBridge({
    set_setting_value: (args) => {
      stored[String(args.key)] = String(args.value);
      return null;
    },
  });
  setBridge(bridge);
});

const values = (report_language: string, auto_backup_count: string, crawl_max_pages: string): SettingValues => ({
  report_language,
  auto_backup_count,
  crawl_max_pages,
});

describe('number fields', () => {
  it.each([
    ['7', 7],
    [' 12 ', 12],
    ['+5', 5],
    ['-4', -4],
    ['1e1', 10],
    ['2.0', 2],
    ['0x10', 16],
    ['2.5', null],
    ['1e400', null],
    ['abc', null],
    ['0b11', null],
    ['7 pages', null],
    ['', null],
    ['٣٠', 30],
    ['۳۰', 30],
    [' ١٢٠ ', 120],
    ['٢٫٥', null],
    ['٣0', 30],
  ])('%j reads as %j', (text, value) => {
    expect(readWholeNumber(text)).toBe(value);
  });

  it.each([
    ['auto_backup_count', ' 5 ', '5'],
    ['auto_backup_count', '0x1e', '30'],
    ['auto_backup_count', '٣٠', '30'],
    ['crawl_max_pages', '۳۰', '30'],
    ['crawl_max_pages', '٢٠٠', '200'],
    ['crawl_max_pages', '   ', ''],
    ['report_language', 'de', 'follow'],
    ['report_language', 'en', 'en'],
  ] as const)('%s %j is written %j', (key, text, written) => {
    expect(prepareValue(key, text)).toEqual({ ok: true, value: written });
  });

  it('refuses a number that is not whole', () => {
    expect(prepareValue('auto_backup_count', '2.5')).toEqual({ ok: false, reason: 'invalid' });
  });

  it.each([
    ['auto_backup_count', '100', 3, 30],
    ['auto_backup_count', '2', 3, 30],
    ['crawl_max_pages', '0', 1, 200],
    ['crawl_max_pages', '1e3', 1, 200],
    ['crawl_max_pages', '٢٠١', 1, 200],
  ] as const)('refuses %s %j outside %d–%d instead of moving it into the range', (key, text, min, max) => {
    const prepared = prepareValue(key, text);
    expect(prepared).toMatchObject({ ok: false, reason: 'range', range: { min, max } });
  });

  it.each([
    ['ar', 'ar'],
    ['en', 'en'],
    ['follow', 'follow'],
    ['de', 'follow'],
    [null, 'follow'],
  ])('report language %j shows as %j', (value, shown) => {
    expect(normaliseReportLanguage(value)).toBe(shown);
  });
});

describe('saving', () => {
  it('writes only the changed keys, in allow-list order, and shows what was stored', async () => {
    const saved = values('follow', '7', '');
    const outcome = await saveSettings(values('en', '7', '١٥٠'), saved);
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { key: 'report_language', value: 'en' },
      { key: 'crawl_max_pages', value: '150' },
    ]);
    expect(outcome.status).toEqual({ kind: 'saved' });
    expect(outcome.saved).toEqual(values('en', '7', '150'));
    expect(outcome.edited).toEqual(outcome.saved);
  });

  it('reports an invalid number and still writes the other changed keys', async () => {
    const saved = values('follow', '7', '50');
    const outcome = await saveSettings(values('ar', '2.5', ''), saved);
    expect(stored).toEqual({ report_language: 'ar', crawl_max_pages: '' });
    expect(outcome.saved).toEqual(values('ar', '7', ''));
    expect(outcome.edited).toEqual(values('ar', '2.5', ''));
    expect(outcome.status.kind).toBe('partial');
    if (outcome.status.kind !== 'partial') return;
    expect(outcome.status.errors.map((e) => saveErrorText(e, 'en', errorText))).toEqual([
      'Number of backups to keep: Invalid value — leave the field empty to use the default',
    ]);
    expect(saveErrorText(outcome.status.errors[0], 'ar', errorText)).toBe(
      'عدد النسخ الاحتياطية المحتفَظ بها: قيمة غير صالحة — اترك الحقل فارغاً لاستخدام الافتراضي',
    );
  });

  it('refuses a number outside its range with the range, saves nothing for it and keeps what was typed', async () => {
    const saved = values('follow', '7', '50');
    const outcome = await saveSettings(values('follow', '7', '100000'), saved);
    expect(bridge.calls).toEqual([]);
    expect(outcome.saved).toEqual(saved);
    expect(outcome.edited.crawl_max_pages).toBe('100000');
    if (outcome.status.kind !== 'partial') throw new Error('expected a refusal');
    expect(saveErrorText(outcome.status.errors[0], 'en', errorText)).toBe(
      'Maximum crawled pages: outside the allowed range \u20661–200\u2069, so it was not saved — enter a whole number in that range',
    );
    expect(saveErrorText(outcome.status.errors[0], 'ar', errorText)).toContain('خارج المدى المسموح \u20661–200\u2069 فلم تُحفظ');
  });

  it('names a key the core refused by its label and a sentence, and keeps it changed', async () => {
    bridge.handle('set_setting_value', (args) => {
      if (args.key === 'auto_backup_count') throw new Error('قيمة الإعداد 5000 بايت والسقف ٤٠٩٦');
      stored[String(args.key)] = String(args.value);
      return null;
    });
    const outcome = await saveSettings(values('follow', '9', '20'), values('follow', '7', '50'));
    expect(outcome.saved).toEqual(values('follow', '7', '20'));
    expect(outcome.edited.auto_backup_count).toBe('9');
    if (outcome.status.kind !== 'partial') throw new Error('expected a partial save');
    expect(saveErrorText(outcome.status.errors[0], 'en', errorText)).toBe(
      'Number of backups to keep: The setting could not be saved. Try again.',
    );
    expect(saveErrorText(outcome.status.errors[0], 'ar', errorText)).toBe(
      'عدد النسخ الاحتياطية المحتفَظ بها: تعذّر حفظ الإعداد. أعد المحاولة. (قيمة الإعداد 5000 بايت والسقف ٤٠٩٦)',
    );
  });

  it('says there was nothing to save when no field changed', async () => {
    const same = values('follow', '7', '50');
    const outcome = await saveSettings(same, same);
    expect(outcome.status).toEqual({ kind: 'unchanged' });
    expect(bridge.calls).toEqual([]);
  });

  it('writes a cleared number as the empty text', async () => {
    await saveSettings(values('follow', '', '50'), values('follow', '7', '50'));
    expect(bridge.calls.map((c) => c.args)).toEqual([{ key: 'auto_backup_count', value: '' }]);
  });
});

describe('the confirmation word of a restore', () => {
  it.each([
    ['RESTORE ', 'en', true],
    ['  restore', 'en', true],
    ['restor', 'en', false],
    ['restore', 'ar', false],
    ['استعادة', 'ar', true],
    [' استعادة  ', 'ar', true],
    ['استعادة', 'en', false],
    ['', 'ar', false],
  ] as const)('%j in %s confirms: %s', (typed, lang, ok) => {
    expect(confirmWordMatches(typed, lang)).toBe(ok);
  });
});

describe('the saved copy', () => {
  it.each([
    ['2026-01-05T10:00:00+00:00', 'qaymora-bundle-20260105.json'],
    ['2026-1-5T10:00:00+00:00', 'qaymora-bundle.json'],
    [null, 'qaymora-bundle.json'],
  ])('stamp %j is named %s', (stamp, name) => {
    expect(bundleFileName(stamp)).toBe(name);
  });

  it('finds the top-level stamp after the audits', () => {
    const text = JSON.stringify(
      {
        app: 'qaymora-pro',
        auditCount: 1,
        audits: [{ result: { exportedAt: '1999-01-01T00:00:00+00:00' } }],
        bundleVersion: 1,
        exportedAt: '2026-03-04T05:06:07+00:00',
        settings: { report_language: '"exportedAt": "1888-01-01"' },
      },
      null,
      2,
    );
    expect(bundleStamp(text)).toBe('2026-03-04T05:06:07+00:00');
    expect(bundleStamp('{}')).toBeNull();
  });
});
