// The screens and the exports must say the same thing: the same values go through the UI's
// formatting and through the core's (by the display_table tool), and must come out identical,
// invisible marks included. The catalogue entries the two share must match as well.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import { normalizeUrl } from '../src/audit/normalizeUrl';
import * as format from '../src/format/format';
import { cleanSiteText } from '../src/format/siteText';
import { gradeForScore } from '../src/format/tones';
import { ar, counts, countText, en } from '../src/i18n/catalogue';
import { pluralCategory } from '../src/format/plural';
import { errorTexts } from '../src/i18n/errors';
import { pillarName, pillarWhy } from '../src/result/labels';

const tool =
  process.env.QAYMORA_DISPLAY_TABLE ?? resolve(__dirname, '../../build/release/tests/display_table');

type Call = { fn: string; args: unknown[] };
const L = ['ar', 'en'] as const;

const calls: Call[] = [];
const add = (fn: string, ...args: unknown[]) => calls.push({ fn, args });
for (const lang of L) {
  for (const v of [0, 1, -1, 7, 1234, 1234.5678, 1e6, 0.5, 2.5, -2.5, 1.005, 12345.675, null]) {
    for (const d of [0, 1, 2]) add('formatNumber', v, lang, d);
    add('formatSignedNumber', v, lang, 1);
  }
  for (const v of [0, 1, 999, 999.4, 999.5, 1000, 1234, 1999.999, 61000, -5, null]) {
    add('formatDuration', v, lang);
  }
  for (const v of [0, 1, 1023, 1024, 1536, 1048575, 1048576, 5e9, -2048, null]) {
    add('formatBytes', v, lang);
  }
  for (const v of [0, 1, 2, 3, 11, 100, 1.4, 2.5, null]) add('formatDays', v, lang);
  for (const v of [0, 85, 100, 33.333, 99.95, null]) {
    add('formatPercent', v, lang, 0);
    add('formatPercent', v, lang, 1);
  }
  for (const iso of [
    '2026-09-13T08:15:30.123Z',
    '2026-09-13T20:15:30+02:00',
    '2026-12-31T23:59:59Z',
    '2026-09-13',
    '2026-02-30T00:00:00Z',
    'yesterday',
    '',
  ]) {
    for (const zone of ['UTC', 'Asia/Riyadh', 'America/New_York']) add('formatDate', iso, lang, zone);
  }
  for (const items of [[], ['Security'], ['الأمان', 'السرعة والأداء'], ['SEO', 'Content', 'Compliance']]) {
    add('formatList', items, lang);
  }
  const label = { ar: 'زمن', en: 'Time' };
  for (const unit of ['ms', 'days', 'ratio', 'count', 'kB', '%']) {
    for (const value of [0, 0.456, 1234.5, 2500]) {
      add('formatMetricValue', { value, unit, label, provenance: 'measured' }, lang);
    }
  }
  add('formatMetricValue', { value: null, unit: null, label, provenance: 'unavailable', reason: label }, lang);
  add('metricNote', { value: 3, unit: 'count', label, provenance: 'estimated', formula: { ar: 'أ × ب', en: 'a × b' } }, lang);
  add('metricNote', { value: null, unit: null, label, provenance: 'unavailable', reason: { ar: 'لا', en: 'no' } }, lang);
  add('metricNote', { value: 3, unit: 'count', label, provenance: 'measured' }, lang);
}
for (const lang of L) {
  for (let n = 0; n <= 110; n++) {
    add('pluralCategory', n, lang);
    for (const id of Object.keys(counts)) add('countText', lang, id, n);
  }
  for (const n of [1000, 1001, 1002, 1003, 1011, 1100, 12345]) add('countText', lang, 'countSavedResults', n);
}
for (const score of [null, 0, 39, 40, 54, 55, 69, 70, 84, 85, 94, 95, 100]) add('gradeForScore', score);
for (const text of [
  'plain',
  '  two\n\tlines\u00a0and\u3000spaces  ',
  'a\u200fb\u202ec\u2066d\u00ade\ufefff',
  '\u0000\u0007x\u007f\u0085y',
  '\u200b\u200e',
  '',
  'عنوان\u202e مقلوب',
]) {
  add('cleanSiteText', text);
}
for (const url of [
  'example.com',
  '  Example.COM/a?b#c ',
  'localhost:8080',
  'http://127.0.0.1:9/x',
  'http://[::1]/',
  'https://[::1]:8443',
  'HTTP://demo.qaymora.test',
  'مثال.السعودية',
  'https://EXAMPLE.com:443/',
  'http://example.com:80/p',
  'https://a.b/%7e?q=1 2',
  'ftp://example.com',
  'intranet',
  'http://localhost.',
  '',
  'https://',
  'http://exa mple.com',
  'http://exa%20mple.com/',
  'http://a<b.com/',
  'https://ex%41mple.com',
  'javascript:alert(1)',
  'https://1.2.3.4/',
]) {
  add('normalizeUrl', url);
}

function ui(call: Call): unknown {
  const [a, b, c] = call.args as [never, never, never];
  switch (call.fn) {
    case 'formatDate':
      return format.formatDate(a, b, c);
    case 'formatList':
      return format.formatList(a, b);
    case 'gradeForScore':
      return gradeForScore(a);
    case 'cleanSiteText':
      return cleanSiteText(a);
    case 'normalizeUrl':
      return normalizeUrl(a);
    case 'pluralCategory':
      return pluralCategory(a, b);
    case 'countText':
      return countText(a, b, c);
    default:
      return (format as unknown as Record<string, (...x: unknown[]) => unknown>)[call.fn](
        ...call.args,
      );
  }
}

const visible = (value: unknown) =>
  typeof value === 'string'
    ? value.replace(/[\u200e\u200f\u202f\u00a0\u061c]/g, (c) => `<U+${c.charCodeAt(0).toString(16)}>`)
    : value;

// The full test run builds the tool first and sets QAYMORA_REQUIRE_CORE=1, so it cannot skip.
it.runIf(process.env.QAYMORA_REQUIRE_CORE === '1')('finds the core tool', () => {
  expect(existsSync(tool), tool).toBe(true);
});

describe.skipIf(!existsSync(tool))(`parity with the core (${tool})`, () => {
  let core: {
    results: unknown[];
    messages: { ar: Record<string, string>; en: Record<string, string> };
    errors: { ar: Record<string, string>; en: Record<string, string> };
    pillars: { id: string; name: { ar: string; en: string }; why: { ar: string; en: string } }[];
  };
  beforeAll(() => {
    core = JSON.parse(execFileSync(tool, { input: JSON.stringify({ calls }), encoding: 'utf8' }));
  });

  it('formats, cleans and normalises every value exactly as the core does', () => {
    const differences = calls
      .map((call, i) => ({ call, ui: visible(ui(call)), core: visible(core.results[i]) }))
      .filter((row) => row.ui !== row.core);
    expect(differences).toEqual([]);
  });

  it('shares its export texts with the core word for word', () => {
    const tables = { ar, en } as Record<'ar' | 'en', Record<string, string>>;
    for (const lang of L) {
      const shared = Object.keys(core.messages[lang]).filter((id) => id in tables[lang]);
      expect(shared.length).toBeGreaterThan(40);
      for (const id of shared) expect(`${id}: ${tables[lang][id]}`).toBe(`${id}: ${core.messages[lang][id]}`);
    }
  });

  it('words every failure code as the core does', () => {
    for (const lang of L) {
      expect(Object.keys(errorTexts[lang]).sort()).toEqual(Object.keys(core.errors[lang]).sort());
      for (const [code, text] of Object.entries(core.errors[lang])) {
        expect(`${code}: ${errorTexts[lang][code]}`).toBe(`${code}: ${text}`);
      }
    }
  });

  it('names the pillars as the core does', () => {
    expect(core.pillars).toHaveLength(9);
    for (const p of core.pillars) {
      for (const lang of L) {
        expect(pillarName(p.id, lang)).toBe(p.name[lang]);
        expect(pillarWhy(p.id, lang)).toBe(p.why[lang]);
      }
    }
  });
});
