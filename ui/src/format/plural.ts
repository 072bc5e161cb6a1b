// Counts that agree with their number: Intl.PluralRules picks the form (Arabic has six
// categories, English two), as the core's plural helper does with ICU. Every count a person
// reads in the screens goes through countText.
import type { Language } from '../i18n/language';
import { formatNumber } from './format';

export type PluralCategory = 'zero' | 'one' | 'two' | 'few' | 'many' | 'other';

// The forms of one counted phrase in one language; "{n}" stands for the formatted number. A
// form left out falls back to `other`.
export type PluralForms = Partial<Record<PluralCategory, string>> & { other: string };

const rules = new Map<Language, Intl.PluralRules>();

export function pluralCategory(n: number, language: Language): PluralCategory {
  let r = rules.get(language);
  if (!r) {
    r = new Intl.PluralRules(language);
    rules.set(language, r);
  }
  return r.select(n) as PluralCategory;
}

export function pluralize(forms: PluralForms, n: number, language: Language): string {
  const form = forms[pluralCategory(n, language)] ?? forms.other;
  return form.replaceAll('{n}', formatNumber(n, language) ?? String(n));
}
