// The compare screen's two sides and what is built from them. The sides live while the screen is
// shown; the saved ids chosen for A and B live in the application state, so the screen reopens
// them once when it is shown again. The core decides everything: this file only calls commands.
import { invoke, onEvent } from '../bridge/bridge';
import { isRunEvent, newRunId, type CrawlProgress } from '../audit/auditRun';
import { normalizeUrl } from '../audit/normalizeUrl';
import type { AuditResult } from '../result/model';
import { Store } from '../shell/store';

export type SideKey = 'a' | 'b';
export type FailStage = 'open' | 'missing' | 'refused' | 'run' | 'unreachable';

export type SideState =
  | { kind: 'empty' }
  | { kind: 'opening'; id: string }
  | { kind: 'running'; url: string; runId: string; cancelling: boolean; progress: CrawlProgress | null }
  | { kind: 'failed'; stage: FailStage; reason: unknown; target: string }
  | { kind: 'ready'; label: string; origin: 'saved' | 'live'; savedId: string | null; result: AuditResult };

export interface Summary {
  id: string;
  savedAt: string;
  domain: string;
  score: number | null;
  grade: string | null;
  coveragePercent: number;
  engineVersion: string;
  totalChecks: number;
  passedChecks: number;
  completeness?: string;
}

export type HistoryState =
  | { kind: 'loading' }
  | { kind: 'failed'; error: unknown }
  | { kind: 'ready'; items: Summary[] };

export interface CompareState {
  a: SideState;
  b: SideState;
  history: HistoryState;
  comparison: unknown | null;
  comparisonError: unknown | null;
  trend: unknown | null;
}

// Kept across screens: the saved ids of ready saved sides (null for an empty or live side).
export const compareSelection = new Store<{ a: string | null; b: string | null }>({ a: null, b: null });

const initial = (): CompareState => ({
  a: { kind: 'empty' },
  b: { kind: 'empty' },
  history: { kind: 'loading' },
  comparison: null,
  comparisonError: null,
  trend: null,
});

export const compareState = new Store<CompareState>(initial());

export const HISTORY_LIMIT = 50;

let generation = 0;
const sideTokens: Record<SideKey, number> = { a: 0, b: 0 };
let unlisten: (() => void) | null = null;

function patch(change: Partial<CompareState>) {
  compareState.update((s) => ({ ...s, ...change }));
}

function setSide(key: SideKey, side: SideState) {
  compareState.update((s) => ({ ...s, [key]: side }));
  const savedId = side.kind === 'ready' && side.origin === 'saved' ? side.savedId : null;
  const opening = side.kind === 'opening' ? side.id : null;
  compareSelection.update((sel) => ({ ...sel, [key]: savedId ?? opening }));
  void rebuild();
}

// The screen is shown: read the history once and reopen the ids chosen before.
export function openCompareScreen(): () => void {
  generation++;
  compareState.set(initial());
  unlisten?.();
  unlisten = onEvent('audit-progress', (data) => {
    for (const key of ['a', 'b'] as SideKey[]) {
      const side = compareState.get()[key];
      if (side.kind === 'running' && isRunEvent(data, side.runId)) {
        compareState.update((s) => ({ ...s, [key]: { ...side, progress: data as CrawlProgress } }));
      }
    }
  });
  void loadHistory(generation);
  const chosen = compareSelection.get();
  for (const key of ['a', 'b'] as SideKey[]) {
    const id = chosen[key];
    if (id) void pickSaved(key, id);
  }
  return () => {
    generation++;
    // A live run of this screen is not left running unseen.
    for (const key of ['a', 'b'] as SideKey[]) {
      const side = compareState.get()[key];
      if (side.kind === 'running') void invoke('cancel_audit', { runId: side.runId }).catch(() => {});
    }
    unlisten?.();
    unlisten = null;
  };
}

async function loadHistory(gen: number) {
  try {
    const page = (await invoke('list_audits_page', { limit: HISTORY_LIMIT, offset: 0 })) as { items: Summary[] };
    if (gen === generation) patch({ history: { kind: 'ready', items: page.items } });
  } catch (error) {
    if (gen === generation) patch({ history: { kind: 'failed', error } });
  }
  void rebuild();
}

export async function pickSaved(key: SideKey, id: string): Promise<void> {
  const token = ++sideTokens[key];
  const gen = generation;
  setSide(key, { kind: 'opening', id });
  let next: SideState;
  try {
    const stored = (await invoke('get_audit_record', { id })) as { resultJson: string; schemaVersion: number } | null;
    if (!stored) {
      next = { kind: 'failed', stage: 'missing', reason: null, target: id };
    } else {
      const check = (await invoke('validate_stored_result', {
        body: stored.resultJson,
        schemaVersion: stored.schemaVersion,
      })) as { ok: boolean; result?: AuditResult; reason?: { ar: string; en: string } };
      next = check.ok
        ? { kind: 'ready', label: check.result!.domain, origin: 'saved', savedId: id, result: check.result! }
        : { kind: 'failed', stage: 'refused', reason: check.reason ?? null, target: id };
    }
  } catch (error) {
    next = { kind: 'failed', stage: 'open', reason: error, target: id };
  }
  if (token === sideTokens[key] && gen === generation) setSide(key, next);
}

export async function runLive(key: SideKey, text: string): Promise<void> {
  const url = normalizeUrl(text);
  const current = compareState.get()[key];
  if (url === null || current.kind === 'running') return;
  const token = ++sideTokens[key];
  const gen = generation;
  const runId = newRunId();
  setSide(key, { kind: 'running', url, runId, cancelling: false, progress: null });
  let next: SideState;
  try {
    const outcome = (await invoke('run_audit', { url, allowInsecure: false, runId })) as {
      kind: string;
      result?: AuditResult;
    };
    if (outcome.kind === 'audited' && outcome.result) {
      next = { kind: 'ready', label: outcome.result.domain, origin: 'live', savedId: null, result: outcome.result };
    } else if (outcome.kind === 'unreachable') {
      next = { kind: 'failed', stage: 'unreachable', reason: null, target: url };
    } else {
      next = { kind: 'failed', stage: 'run', reason: null, target: url };
    }
  } catch (error) {
    next = { kind: 'failed', stage: 'run', reason: error, target: url };
  }
  if (token === sideTokens[key] && gen === generation) setSide(key, next);
}

export async function cancelLive(key: SideKey): Promise<void> {
  const side = compareState.get()[key];
  if (side.kind !== 'running' || side.cancelling) return;
  compareState.update((s) => ({ ...s, [key]: { ...side, cancelling: true } }));
  await invoke('cancel_audit', { runId: side.runId }).catch(() => {});
}

export function clearSide(key: SideKey): void {
  const side = compareState.get()[key];
  if (side.kind === 'running') return;
  ++sideTokens[key];
  setSide(key, { kind: 'empty' });
}

let rebuildToken = 0;

// Asks the core for the comparison and the trend whenever a ready side changes.
async function rebuild(): Promise<void> {
  const token = ++rebuildToken;
  const s = compareState.get();
  if (s.a.kind !== 'ready' || s.b.kind !== 'ready') {
    if (s.comparison || s.trend || s.comparisonError) patch({ comparison: null, trend: null, comparisonError: null });
    return;
  }
  const domain = s.a.result.domain || s.b.result.domain;
  const summaries = s.history.kind === 'ready' ? s.history.items : [];
  try {
    const [comparison, trend] = await Promise.all([
      invoke('compare_results', { a: s.a.result, b: s.b.result }),
      invoke('build_trend', { summaries, domain }),
    ]);
    if (token === rebuildToken) patch({ comparison, trend, comparisonError: null });
  } catch (error) {
    if (token === rebuildToken) patch({ comparison: null, trend: null, comparisonError: error });
  }
}
