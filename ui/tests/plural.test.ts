// Counts agree with their number in both languages.
import { describe, expect, it } from 'vitest';
import { pluralCategory } from '../src/format/plural';
import { countText } from '../src/i18n/catalogue';

describe('counted phrases', () => {
  it('gives Arabic its six categories and English its two', () => {
    const table: [number, string, string][] = [
      [0, 'zero', 'other'],
      [1, 'one', 'one'],
      [2, 'two', 'other'],
      [3, 'few', 'other'],
      [10, 'few', 'other'],
      [11, 'many', 'other'],
      [99, 'many', 'other'],
      [100, 'other', 'other'],
      [102, 'other', 'other'],
      [103, 'few', 'other'],
    ];
    for (const [n, ar, en] of table) {
      expect(pluralCategory(n, 'ar'), String(n)).toBe(ar);
      expect(pluralCategory(n, 'en'), String(n)).toBe(en);
    }
  });

  it('writes the agreeing form with the number formatted', () => {
    const table: [number, string, string][] = [
      [1, 'نتيجة محفوظة واحدة', '1 saved result'],
      [2, 'نتيجتان محفوظتان', '2 saved results'],
      [4, '4 نتائج محفوظة', '4 saved results'],
      [14, '14 نتيجة محفوظة', '14 saved results'],
      [100, '100 نتيجة محفوظة', '100 saved results'],
      [1234, '1,234 نتيجة محفوظة', '1,234 saved results'],
    ];
    for (const [n, ar, en] of table) {
      expect(countText('ar', 'countSavedResults', n)).toBe(ar);
      expect(countText('en', 'countSavedResults', n)).toBe(en);
    }
    expect(countText('ar', 'countPages', 14)).toBe('14 صفحة');
    expect(countText('ar', 'countPages', 5)).toBe('5 صفحات');
  });
});
