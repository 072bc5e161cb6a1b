// The rules of the settings screen: which keys it edits, how a field becomes the text that is
// written, the save walk, the restore's confirmation word and the copy's file name.
import { invoke } from '../bridge/bridge';
import { formatNumber } from '../format/format';
import { t } from '../i18n/catalogue';
import type { Language } from '../i18n/language';

// The keys the core allows, in its order; the screen shows and saves them in this order.
export const SETTING_KEYS = ['report_language', 'auto_backup_count', 'crawl_max_pages'] as const;
export type SettingKey = (typeof SETTING_KEYS)[number];
export type SettingValues = Record<SettingKey, string>;

// The engine's page ceiling when the setting is absent (the core reads no other default).
export const ENGINE_DEFAULT_MAX_PAGES = 50;

export interface NumberRange {
  min: number;
  max: number;
  fallback: number;
}

export const NUMBER_RANGES: Record<Exclude<SettingKey, 'report_language'>, NumberRange> = {
  auto_backup_count: { min: 3, max: 30, fallback: 7 },
  crawl_max_pages: { min: 1, max: 200, fallback: ENGINE_DEFAULT_MAX_PAGES },
};

export type ReportLanguage = 'follow' | 'ar' | 'en';

// Anything but the two languages reads as following the interface.
export function normaliseReportLanguage(value: string | null): ReportLanguage {
  return value === 'ar' || value === 'en' ? value : 'follow';
}

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;
const HEX = /^0x[0-9a-f]+$/i;

// Arabic-Indic (٠–٩) and Eastern Arabic-Indic (۰–۹) digits, the Arabic decimal separator and
// minus sign, as the Latin characters a number is read from.
export function latinDigits(text: string): string {
  return text
    .replace(/[\u0660-\u0669]/g, (d) => String(d.charCodeAt(0) - 0x0660))
    .replace(/[\u06f0-\u06f9]/g, (d) => String(d.charCodeAt(0) - 0x06f0))
    .replace(/\u066b/g, '.')
    .replace(/\u2212/g, '-');
}

// A number field's text read as a whole number (plain decimal, a decimal exponent or a 0x
// literal, in any of the three digit sets); null when it is not one.
export function readWholeNumber(text: string): number | null {
  const trimmed = latinDigits(text).trim();
  if (!DECIMAL.test(trimmed) && !HEX.test(trimmed)) return null;
  const value = Number(trimmed);
  return Number.isInteger(value) ? value : null;
}

export type Prepared =
  | { ok: true; value: string }
  | { ok: false; reason: 'invalid' }
  | { ok: false; reason: 'range'; range: NumberRange };

// The text written for one key, or a refusal: a number that is not whole, or one outside its
// range (never moved into the range behind the user's back).
export function prepareValue(key: SettingKey, text: string): Prepared {
  if (key === 'report_language') return { ok: true, value: normaliseReportLanguage(text) };
  const trimmed = text.trim();
  if (trimmed === '') return { ok: true, value: '' };
  const value = readWholeNumber(trimmed);
  if (value === null) return { ok: false, reason: 'invalid' };
  const range = NUMBER_RANGES[key];
  if (value < range.min || value > range.max) return { ok: false, reason: 'range', range };
  return { ok: true, value: String(value) };
}

export const FIELD_LABELS: Record<SettingKey, 'settingsReportLanguage' | 'settingsKeep' | 'settingsMaxPages'> = {
  report_language: 'settingsReportLanguage',
  auto_backup_count: 'settingsKeep',
  crawl_max_pages: 'settingsMaxPages',
};

export type SaveError =
  | { kind: 'invalid'; key: SettingKey }
  | { kind: 'range'; key: SettingKey; range: NumberRange }
  | { kind: 'write'; key: SettingKey; error: unknown };

export type SaveStatus =
  | { kind: 'saved' }
  | { kind: 'unchanged' }
  | { kind: 'partial'; errors: SaveError[] };

export interface SaveOutcome {
  // The values now known to be stored, and what the fields show afterwards.
  saved: SettingValues;
  edited: SettingValues;
  status: SaveStatus;
}

export function changedKeys(edited: SettingValues, saved: SettingValues): SettingKey[] {
  return SETTING_KEYS.filter((key) => edited[key] !== saved[key]);
}

// Writes the changed keys one by one in allow-list order; one refused key does not stop the
// others. A written key shows the text that was stored; a refused key keeps what was typed.
export async function saveSettings(edited: SettingValues, saved: SettingValues): Promise<SaveOutcome> {
  const nextSaved = { ...saved };
  const nextEdited = { ...edited };
  const errors: SaveError[] = [];
  let written = 0;
  for (const key of changedKeys(edited, saved)) {
    const prepared = prepareValue(key, edited[key]);
    if (!prepared.ok) {
      errors.push(prepared.reason === 'range' ? { kind: 'range', key, range: prepared.range } : { kind: 'invalid', key });
      continue;
    }
    try {
      await invoke('set_setting_value', { key, value: prepared.value });
      nextSaved[key] = prepared.value;
      nextEdited[key] = prepared.value;
      written++;
    } catch (error) {
      errors.push({ kind: 'write', key, error });
    }
  }
  const status: SaveStatus =
    errors.length > 0 ? { kind: 'partial', errors } : written > 0 ? { kind: 'saved' } : { kind: 'unchanged' };
  return { saved: nextSaved, edited: nextEdited, status };
}

// One failed key as the status line names it.
export function saveErrorText(
  error: SaveError,
  lang: Language,
  describe: (error: unknown, lang: Language) => string,
): string {
  const label = t(lang, FIELD_LABELS[error.key]);
  if (error.kind === 'invalid') return `${label}: ${t(lang, 'settingsInvalidNumber')}`;
  if (error.kind === 'range') {
    // Isolated left to right, so an Arabic sentence does not read the range backwards.
    const range = `\u2066${formatNumber(error.range.min, lang)}–${formatNumber(error.range.max, lang)}\u2069`;
    return `${label}: ${t(lang, 'settingsOutOfRange').replace('{range}', range)}`;
  }
  return `${label}: ${describe(error.error, lang)}`;
}

// The typed word confirms a restore when it is the interface language's word, ignoring case
// and the spaces around it.
export function confirmWordMatches(typed: string, lang: Language): boolean {
  return typed.trim().toLowerCase() === t(lang, 'settingsBundleConfirmWord').trim().toLowerCase();
}

// The suggested name of a saved copy: the stamp's date when it gives eight digits.
export function bundleFileName(exportedAt: string | null): string {
  const digits = (exportedAt ?? '').slice(0, 10).replace(/-/g, '');
  return /^\d{8}$/.test(digits) ? `qaymora-bundle-${digits}.json` : 'qaymora-bundle.json';
}

// The top-level stamp of a bundle text, found without parsing what may be a very large text:
// the writer puts `exportedAt` after the audits, so the last occurrence is the top-level one.
export function bundleStamp(text: string): string | null {
  const pattern = /"exportedAt"\s*:\s*"([^"\\]*)"/g;
  let last: string | null = null;
  for (let m = pattern.exec(text); m !== null; m = pattern.exec(text)) last = m[1];
  return last;
}
