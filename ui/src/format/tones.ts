// The fixed colour families of grades, statuses and source verdicts, and the grade a pillar score
// would earn (used only to tone that score).
import type { Grade, Severity, Status, Verdict } from '../result/model';

export type Tone = 'good' | 'warn' | 'bad' | 'neutral';

export function toneForGrade(grade: Grade | null | undefined): Tone {
  switch (grade) {
    case 'A+':
    case 'A':
      return 'good';
    case 'B':
    case 'C':
      return 'warn';
    case 'D':
    case 'F':
      return 'bad';
    default:
      return 'neutral';
  }
}

export function toneForStatus(status: Status): Tone {
  return ({ pass: 'good', manual: 'warn', issue: 'bad', unavailable: 'neutral' } as const)[status];
}

export function toneForVerdict(verdict: Verdict): Tone {
  switch (verdict) {
    case 'analyzable':
      return 'good';
    case 'insecure-certificate':
    case 'unreadable-source':
      return 'warn';
    case 'http-error':
      return 'bad';
    default:
      return 'neutral';
  }
}

export function severityClass(severity: Severity): string {
  return `sev-${severity}`;
}

const GRADE_THRESHOLDS: [number, Grade][] = [
  [95, 'A+'],
  [85, 'A'],
  [70, 'B'],
  [55, 'C'],
  [40, 'D'],
];

export function gradeForScore(score: number | null | undefined): Grade | null {
  if (score === null || score === undefined || Number.isNaN(score)) return null;
  for (const [threshold, grade] of GRADE_THRESHOLDS) if (score >= threshold) return grade;
  return 'F';
}
