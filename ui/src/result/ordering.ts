// The order in which a person meets the findings: what failed, most severe first, then what asks
// for a human check, then what could not be decided; passes apart.
import { type Finding, type PillarScore, SEVERITIES, type Status } from './model';

const STATUS_RANK: Record<Status, number> = { issue: 0, manual: 1, unavailable: 2, pass: 3 };
const severityRank = (f: Finding) => {
  const i = SEVERITIES.indexOf(f.severity);
  return i === -1 ? SEVERITIES.length : i;
};

// Issues by severity, then manual checks, then unavailable ones (the engine's order kept within
// each group), and the passes separately.
export function orderFindings(findings: Finding[]): { open: Finding[]; passed: Finding[] } {
  const ranked = findings
    .map((finding, index) => ({ finding, index }))
    .filter(({ finding }) => finding.status !== 'pass')
    .sort(
      (a, b) =>
        (STATUS_RANK[a.finding.status] ?? 4) - (STATUS_RANK[b.finding.status] ?? 4) ||
        (a.finding.status === 'issue' ? severityRank(a.finding) - severityRank(b.finding) : 0) ||
        a.index - b.index,
    );
  return {
    open: ranked.map((r) => r.finding),
    passed: findings.filter((f) => f.status === 'pass'),
  };
}

export const FIX_FIRST_LIMIT = 5;

// The most severe issues across the pillars, in pillar order within one severity.
export function fixFirst(pillars: PillarScore[], limit = FIX_FIRST_LIMIT): Finding[] {
  return pillars
    .flatMap((p) => p.findings)
    .map((finding, index) => ({ finding, index }))
    .filter(({ finding }) => finding.status === 'issue')
    .sort((a, b) => severityRank(a.finding) - severityRank(b.finding) || a.index - b.index)
    .slice(0, limit)
    .map((r) => r.finding);
}

// The element id of a finding's card, for links that open it.
export const findingAnchor = (f: Finding) => `finding-${f.id}`;
