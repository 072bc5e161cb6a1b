// Numbers, sizes, durations, dates and lists as text in the interface language, by the same
// rules as the core's export formatting (ICU, same locales). Arabic keeps Latin digits.
// A missing value (null or NaN) gives null; callers draw "—".
import type { Language } from '../i18n/language';

export const DASH = '—';

const LOCALES: Record<Language, string> = { ar: 'ar-u-nu-latn', en: 'en-US' };

type NumberValue = number | null | undefined;

const numberFormats = new Map<string, Intl.NumberFormat>();

function numberFormat(
  language: Language,
  kind: string,
  digits: number,
  unit?: string,
): Intl.NumberFormat {
  const key = `${language}|${kind}|${digits}`;
  let format = numberFormats.get(key);
  if (!format) {
    const options: Intl.NumberFormatOptions = {
      maximumFractionDigits: digits,
      minimumFractionDigits: 0,
      roundingMode: 'halfExpand',
    } as Intl.NumberFormatOptions;
    if (kind === 'signed') options.signDisplay = 'exceptZero';
    if (unit) {
      options.style = 'unit';
      options.unit = unit;
      options.unitDisplay = 'short';
    }
    format = new Intl.NumberFormat(LOCALES[language], options);
    numberFormats.set(key, format);
  }
  return format;
}

function missing(value: NumberValue): value is null | undefined {
  return value === null || value === undefined || Number.isNaN(value);
}

function clampDigits(digits: number): number {
  return Math.min(20, Math.max(0, Math.trunc(digits)));
}

export function formatNumber(value: NumberValue, language: Language, maxFractionDigits = 0) {
  if (missing(value)) return null;
  return numberFormat(language, 'plain', clampDigits(maxFractionDigits)).format(value);
}

export function formatSignedNumber(value: NumberValue, language: Language, maxFractionDigits = 0) {
  if (missing(value)) return null;
  return numberFormat(language, 'signed', clampDigits(maxFractionDigits)).format(value);
}

export function formatDuration(milliseconds: NumberValue, language: Language) {
  if (missing(milliseconds)) return null;
  if (milliseconds < 1000) {
    return numberFormat(language, 'ms', 0, 'millisecond').format(milliseconds);
  }
  return numberFormat(language, 's', 2, 'second').format(milliseconds / 1000);
}

export function formatBytes(bytes: NumberValue, language: Language) {
  if (missing(bytes)) return null;
  const magnitude = Math.abs(bytes);
  if (magnitude < 1024) return numberFormat(language, 'B', 0, 'byte').format(bytes);
  if (magnitude < 1024 * 1024) {
    return numberFormat(language, 'kB', 1, 'kilobyte').format(bytes / 1024);
  }
  return numberFormat(language, 'MB', 2, 'megabyte').format(bytes / 1048576);
}

export function formatDays(days: NumberValue, language: Language) {
  if (missing(days)) return null;
  return numberFormat(language, 'days', 0, 'day').format(days);
}

// The value on the 0–100 scale; formatted as a percent unit so no second rounding step enters.
export function formatPercent(value0to100: NumberValue, language: Language, maxFractionDigits = 0) {
  if (missing(value0to100)) return null;
  return numberFormat(language, 'pct', clampDigits(maxFractionDigits), 'percent').format(
    value0to100,
  );
}

const ISO_INSTANT =
  /^\d{4}-\d{2}-\d{2}(?:[Tt ]\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:[Zz]|[+-]\d{2}:\d{2}))?$/;

// Milliseconds since the epoch of an ISO 8601 instant (an RFC 3339 date-time, or a bare date
// read as UTC midnight); null when the text is not one or names an impossible day.
export function parseIsoInstant(text: string): number | null {
  if (!ISO_INSTANT.test(text)) return null;
  const millis = Date.parse(text.length === 10 ? `${text}T00:00:00Z` : text);
  if (Number.isNaN(millis)) return null;
  // Date.parse rolls 2026-02-30 over into March; the day must survive the round trip.
  const [y, m, d] = text.slice(0, 10).split('-').map(Number);
  const day = new Date(Date.UTC(y, m - 1, d));
  if (day.getUTCFullYear() !== y || day.getUTCMonth() !== m - 1 || day.getUTCDate() !== d) {
    return null;
  }
  return millis;
}

const dateFormats = new Map<string, Intl.DateTimeFormat>();

// Medium date and short time, in the host's zone (or a named one).
export function formatDate(isoText: string | null | undefined, language: Language, timeZone?: string) {
  if (!isoText) return null;
  const millis = parseIsoInstant(isoText);
  if (millis === null) return null;
  const key = `${language}|${timeZone ?? ''}`;
  let format = dateFormats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(LOCALES[language], {
      dateStyle: 'medium',
      timeStyle: 'short',
      ...(timeZone ? { timeZone } : {}),
    });
    dateFormats.set(key, format);
  }
  const parts = format.formatToParts(millis);
  return parts
    .map((part, i) =>
      language === 'en' && part.type === 'literal' && parts[i + 1]?.type === 'dayPeriod'
        ? NARROW_SPACE_BEFORE_DAY_PERIOD
        : part.value,
    )
    .join('');
}

// The exports' ICU writes a narrow no-break space before AM/PM in English; some browser engines
// print a plain space there for old pages' sake, so the screen puts the export's mark back.
const NARROW_SPACE_BEFORE_DAY_PERIOD = '\u202f';

const listFormats = new Map<Language, Intl.ListFormat>();

function listFormat(language: Language): Intl.ListFormat {
  let format = listFormats.get(language);
  if (!format) {
    format = new Intl.ListFormat(LOCALES[language], { type: 'conjunction', style: 'long' });
    listFormats.set(language, format);
  }
  return format;
}

export function formatList(items: string[], language: Language): string {
  return listFormat(language).format(items);
}

// The same list as parts, so that each item can be drawn in its own direction.
export function formatListParts(items: string[], language: Language): { type: string; value: string }[] {
  return listFormat(language).formatToParts(items);
}

export interface MetricLike {
  value: number | null;
  unit: string | null;
  provenance: 'measured' | 'estimated' | 'unavailable';
  formula?: { ar: string; en: string };
  reason?: { ar: string; en: string };
}

export function formatMetricValue(metric: MetricLike, language: Language) {
  if (metric.value === null) return null;
  switch (metric.unit) {
    case 'ms':
      return formatDuration(metric.value, language);
    case 'days':
      return formatDays(metric.value, language);
    case 'ratio':
      return formatNumber(metric.value, language, 2);
    default:
      return formatNumber(metric.value, language, 0);
  }
}

// The formula of an estimate or the reason of an unavailable value; null for a measurement.
export function metricNote(metric: MetricLike, language: Language): string | null {
  if (metric.provenance === 'estimated') return metric.formula?.[language] ?? null;
  if (metric.provenance === 'unavailable') return metric.reason?.[language] ?? null;
  return null;
}

export function orDash(text: string | null | undefined): string {
  return text === null || text === undefined ? DASH : text;
}
