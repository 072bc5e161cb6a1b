// Summaries and a store of them answering the page commands as the core does.
import type { AuditSummary } from '../src/history/historyModel';

export function summary(i: number, extra: Partial<AuditSummary> = {}): AuditSummary {
  return {
    id: `id-${i}`,
    savedAt: `2026-01-01T00:00:${String(i % 60).padStart(2, '0')}+00:00`,
    requestedUrl: `https://site${i}.example/`,
    finalUrl: `https://site${i}.example/`,
    domain: `site${i}.example`,
    schemaVersion: 1,
    engineVersion: '1.4.0',
    score: 80,
    grade: 'B',
    coveragePercent: 90,
    totalChecks: 72,
    passedChecks: 60,
    resultBytes: 150_000,
    ...extra,
  };
}

// A store of `n` summaries answering both page commands as the core does: limit clamped to
// 1..500, offset below 1 as 0.
export function storeOf(n: number, domainOf: (i: number) => string = (i) => `site${i}.example`) {
  const rows = Array.from({ length: n }, (_, i) => summary(i, { domain: domainOf(i) }));
  const page = (list: AuditSummary[], args: Record<string, unknown>) => {
    const limit = Math.min(500, Math.max(1, Number(args.limit)));
    const offset = Math.max(0, Number(args.offset));
    return { items: list.slice(offset, offset + limit), total: list.length, limit, offset };
  };
  return {
    rows,
    handlers: {
      list_audits_page: (args: Record<string, unknown>) => page(rows, args),
      list_audits_by_domain: (args: Record<string, unknown>) =>
        page(
          rows.filter((r) => r.domain === args.domain),
          args,
        ),
    },
  };
}
