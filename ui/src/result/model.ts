// The shape of an audit result as the core sends it.
import type { Localized } from '../i18n/language';

export type Status = 'pass' | 'issue' | 'manual' | 'unavailable';
export type Severity = 'high' | 'medium' | 'low' | 'info';
export type Provenance = 'measured' | 'estimated' | 'unavailable';
export type Grade = 'A+' | 'A' | 'B' | 'C' | 'D' | 'F';
export type Verdict =
  | 'analyzable'
  | 'blocked'
  | 'rate-limited'
  | 'http-error'
  | 'insecure-certificate'
  | 'transport-failure'
  | 'unreadable-source';

export const PILLAR_IDS = [
  'security',
  'seo',
  'speed',
  'responsive',
  'crawl',
  'content',
  'infrastructure',
  'compliance',
  'accessibility',
] as const;
export type PillarId = (typeof PILLAR_IDS)[number];

// `key` ("<ruleId>.<name>") is how an item is found; results saved before keys existed lack it.
export interface EvidenceItem {
  key?: string;
  label: Localized;
  value: string;
}

export interface Metric {
  key?: string;
  value: number | null;
  unit: string | null;
  label: Localized;
  provenance: Provenance;
  formula?: Localized;
  reason?: Localized;
}

export interface FixSnippet {
  snippet: Localized;
  lang: string;
  source: string;
}

export interface Finding {
  id: string;
  pillar: string;
  ruleId: string;
  status: Status;
  severity: Severity;
  title: Localized;
  description: Localized;
  recommendation: Localized;
  evidence: EvidenceItem[];
  metrics: Metric[];
  fix?: FixSnippet;
  standardRef?: string;
  location?: Localized;
  autoFixable: boolean;
  manualHint?: Localized;
}

export interface PillarScore {
  pillar: string;
  findings: Finding[];
  score: number | null;
  totalChecks: number;
  passedChecks: number;
  decidedChecks: number;
  weightPercent: number;
  measurable: boolean;
}

export interface SourceEvidence {
  status: number | null;
  statusText: string | null;
  finalUrl: string | null;
  contentType: string | null;
  signature: string | null;
  certificateError: string | null;
  headers: { name: string; value: string }[];
}

export interface SourceState {
  verdict: Verdict;
  status: number | null;
  documentAnalyzed: boolean;
  evidence: SourceEvidence;
}

export interface ProbeError {
  kind: string;
  phase: string;
  message: string;
  fatal: boolean;
}

export interface OverallScore {
  score: number | null;
  grade: Grade | null;
  totalChecks: number;
  passedChecks: number;
  statusCounts: Record<Status, number>;
  severityCounts: Record<Severity, number>;
  excludedPillars: string[];
  coveragePercent: number;
}

export interface AuditResult {
  url: string;
  domain: string;
  auditedAt: string;
  engineVersion: string;
  source: SourceState;
  pillars: PillarScore[];
  overall: OverallScore;
  manualChecks: Finding[];
  probeErrors: ProbeError[];
  /** Added by the core to every result it builds or opens; absent only in hand-made bodies. */
  completeness?: Completeness;
}

export interface Completeness {
  code: string;
  crawlStop: 'cancelled' | 'time-limit' | null;
  partialSource: boolean;
  label: Localized;
  reason: Localized | null;
}

export type AuditOutcome =
  | { kind: 'invalid-url' }
  | { kind: 'unreachable'; source: SourceState; probe: unknown }
  | { kind: 'audited'; result: AuditResult };

export const STATUSES: Status[] = ['pass', 'issue', 'manual', 'unavailable'];
export const SEVERITIES: Severity[] = ['high', 'medium', 'low', 'info'];
