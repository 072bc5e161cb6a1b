import { describe, expect, it } from 'vitest';
import { ar, en } from '../src/i18n/catalogue';
import {
  pillarName,
  pillarWhy,
  provenanceLabel,
  severityLabel,
  statusLabel,
  verdictBody,
  verdictTitle,
} from '../src/result/labels';
import { PILLAR_IDS, SEVERITIES, STATUSES } from '../src/result/model';

const VERDICTS = [
  'analyzable',
  'blocked',
  'rate-limited',
  'http-error',
  'insecure-certificate',
  'transport-failure',
  'unreadable-source',
] as const;

describe('message catalogue', () => {
  it('has the same identifiers in both languages', () => {
    const arKeys = Object.keys(ar).sort();
    const enKeys = Object.keys(en).sort();
    expect(arKeys.filter((k) => !(k in en))).toEqual([]);
    expect(enKeys.filter((k) => !(k in ar))).toEqual([]);
    expect(arKeys).toEqual(enKeys);
  });

  it('has no blank text and prefixed camelCase identifiers', () => {
    for (const table of [ar, en]) {
      for (const [id, text] of Object.entries(table)) {
        expect(text.trim(), id).not.toBe('');
        expect(id).toMatch(
          /^(audit|crawl|source|finding|sev|status|prov|pillar|report|export|format|copy|compare|history|settings|update|channels|news|products|nav|about|help|exit|common|splash)[A-Z][A-Za-z]*$/,
        );
      }
    }
  });

  it('holds every label an enumerated value is looked up by', () => {
    const ids = [
      ...STATUSES.map(statusLabel),
      ...SEVERITIES.map(severityLabel),
      ...(['measured', 'estimated', 'unavailable'] as const).map(provenanceLabel),
      ...VERDICTS.map(verdictTitle),
      ...VERDICTS.map(verdictBody),
    ];
    for (const id of ids) expect(Object.keys(en), id).toContain(id);
    for (const lang of ['ar', 'en'] as const) {
      for (const pillar of PILLAR_IDS) {
        expect(pillarName(pillar, lang)).not.toBe(pillar);
        expect(pillarWhy(pillar, lang)).not.toBe('');
      }
    }
  });

  it('shows an unknown pillar as its id with no why-text', () => {
    expect(pillarName('quantum', 'ar')).toBe('quantum');
    expect(pillarWhy('quantum', 'en')).toBe('');
  });
});
