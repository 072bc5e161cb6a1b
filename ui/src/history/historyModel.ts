// What the history screen asks the core and how it reads the answers: pages of summaries, the
// outcome of opening one saved result, the outcome of deleting one.
import { CommandError, invoke } from '../bridge/bridge';
import type { Localized } from '../i18n/language';
import type { AuditResult } from '../result/model';

export interface AuditSummary {
  id: string;
  savedAt: string;
  requestedUrl: string;
  finalUrl: string;
  domain: string;
  schemaVersion: number;
  engineVersion: string;
  score: number | null;
  grade: string | null;
  coveragePercent: number;
  totalChecks: number;
  passedChecks: number;
  resultBytes: number;
  /** The result's completeness code; absent in summaries from an older core. */
  completeness?: string;
}

export interface AuditPage {
  items: AuditSummary[];
  total: number;
  limit: number;
  offset: number;
}

// Rows added per "Load more", and the most one page command returns.
export const PAGE_STEP = 50;
export const PAGE_CAP = 500;

// The domain filter as sent to the core: trimmed, lower-case (domains are stored that way);
// null shows every domain.
export function domainFilter(text: string): string | null {
  const domain = text.trim().toLowerCase();
  return domain === '' ? null : domain;
}

function readPage(domain: string | null, limit: number, offset: number): Promise<AuditPage> {
  const answer =
    domain === null
      ? invoke('list_audits_page', { limit, offset })
      : invoke('list_audits_by_domain', { domain, limit, offset });
  return answer as Promise<AuditPage>;
}

// `count` summaries from `offset`, newest first, read in pages the core accepts (a page stops at
// 500 rows, so more takes several).
export async function readSummaries(
  domain: string | null,
  count: number,
  offset = 0,
): Promise<{ items: AuditSummary[]; total: number }> {
  const items: AuditSummary[] = [];
  let total = 0;
  let at = offset;
  do {
    const limit = Math.min(PAGE_CAP, count - items.length);
    const page = await readPage(domain, limit, at);
    items.push(...page.items);
    total = page.total;
    at += page.items.length;
    if (page.items.length < limit) break;
  } while (items.length < count);
  return { items, total };
}

// How "Load more" reads: while the grown list fits in one page it is read again from the first
// row (so it stays in step with the store); past that the next rows are read after the shown
// ones and added.
export function loadMorePlan(shown: number): { offset: number; count: number; append: boolean } {
  if (shown + PAGE_STEP <= PAGE_CAP) return { offset: 0, count: shown + PAGE_STEP, append: false };
  return { offset: shown, count: PAGE_STEP, append: true };
}

// Rows read after the shown ones; a row saved meanwhile shifts the store by one, so a row already
// shown can come again and is dropped.
export function appendUnique(shown: AuditSummary[], more: AuditSummary[]): AuditSummary[] {
  const seen = new Set(shown.map((s) => s.id));
  return [...shown, ...more.filter((s) => !seen.has(s.id))];
}

// After a delete the list is read again at its size, never below one step.
export function reloadCount(shown: number): number {
  return Math.max(shown, PAGE_STEP);
}

export const GRADES = ['A+', 'A', 'B', 'C', 'D', 'F'] as const;

// A stored grade shown as a badge only when it is one the engine gives.
export function isKnownGrade(grade: string | null): grade is (typeof GRADES)[number] {
  return grade !== null && (GRADES as readonly string[]).includes(grade);
}

export function urlLine(summary: Pick<AuditSummary, 'requestedUrl' | 'finalUrl'>): string {
  return summary.finalUrl === summary.requestedUrl
    ? summary.finalUrl
    : `${summary.requestedUrl} → ${summary.finalUrl}`;
}

export type OpenOutcome =
  | { kind: 'opened'; summary: AuditSummary; result: AuditResult }
  | { kind: 'missing' }
  | { kind: 'refused'; reason: Localized }
  | { kind: 'failed'; error: unknown };

// The core's answer to `open_audit_result`: the saved result read and checked in one call.
type OpenedAudit =
  | { ok: true; summary: AuditSummary; result: AuditResult }
  | { ok: false; summary: AuditSummary; reason: Localized };

// Reads one saved result, its body checked by the core before it is drawn.
export async function openStoredResult(id: string): Promise<OpenOutcome> {
  let opened: OpenedAudit | null;
  try {
    opened = (await invoke('open_audit_result', { id })) as OpenedAudit | null;
  } catch (error) {
    return { kind: 'failed', error };
  }
  if (opened === null || opened === undefined) return { kind: 'missing' };
  if (!opened.ok || !opened.result) {
    return { kind: 'refused', reason: (!opened.ok && opened.reason) || { ar: '—', en: '—' } };
  }
  return { kind: 'opened', summary: opened.summary, result: opened.result };
}

export type DeleteOutcome = { kind: 'deleted' } | { kind: 'gone' } | { kind: 'failed'; error: unknown };

export async function deleteStoredResult(id: string): Promise<DeleteOutcome> {
  try {
    const removed = await invoke('delete_audit_record', { id });
    if (removed === true) return { kind: 'deleted' };
    if (removed === false) return { kind: 'gone' };
    return {
      kind: 'failed',
      error: new CommandError('delete_audit_record', `unexpected answer ${JSON.stringify(removed)}`),
    };
  } catch (error) {
    return { kind: 'failed', error };
  }
}
