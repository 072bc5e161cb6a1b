// The compare screen's two sides and what is built from them. The sides live while the screen is
// shown; the saved ids chosen for A and B live in the application state, so the screen reopens
// them once when it is shown again. The core decides everything: this file only calls commands.
import { invoke, onEvent } from '../bridge/bridge';
import { isRunEvent, newRunId, type CrawlProgress } from '../audit/auditRun';
import { normalizeUrl } from '../audit/normalizeUrl';
import type { AuditResult, Grade } from '../result/model';
import { Store } from '../shell/store';

export type SideKey = 'a' | 'b';
export type FailStage = 'open' | 'missing' | 'refused' | 'run' | 'unreachable';

export type SideState =
  | { kind: 'empty' }
  | { kind: 'opening'; id: string }
  | { kind: 'running'; url: string; runId: string; cancelling: boolean; progress: CrawlProgress | null }
  | { kind: 'failed'; stage: FailStage; reason: unknown; target: string }
  | {
      kind: 'ready';
      label: string;
      origin: 'saved' | 'live';
      savedId: string | null;
      // What the side shows; a live side keeps its whole result, which only the core has otherwise.
      result: SideView;
      live: AuditResult | null;
    };

// What the core answers of a side beside the comparison (a whole result has the same members).
export interface SideView {
  domain: string;
  auditedAt: string;
  engineVersion: string;
  overall: { score: number | null; grade: Grade | null; coveragePercent: number };
  completeness?: { code?: string } | null;
}

type CompareAnswer =
  | { ok: true; comparison: unknown | null; a: SideView; b: SideView | null }
  | { ok: false; side: SideKey; kind: 'missing' | 'refused'; reason: { ar: string; en: string } | null };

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

// `comparison`: the record the core answered with the side, when the other side was ready.
function setSide(key: SideKey, side: SideState, comparison?: unknown) {
  compareState.update((s) => ({ ...s, [key]: side }));
  const savedId = side.kind === 'ready' && side.origin === 'saved' ? side.savedId : null;
  const opening = side.kind === 'opening' ? side.id : null;
  compareSelection.update((sel) => ({ ...sel, [key]: savedId ?? opening }));
  void rebuild(comparison);
}

const otherKey = (key: SideKey): SideKey => (key === 'a' ? 'b' : 'a');

// How the core is told of a ready side: a saved one by its id, a live one by its result.
function sideReference(side: SideState): string | AuditResult | null {
  if (side.kind !== 'ready') return null;
  return side.origin === 'saved' ? side.savedId : side.live;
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

// Opens a saved side in one call: the core reads and checks it and, when the other side is ready,
// answers the comparison with it.
export async function pickSaved(key: SideKey, id: string): Promise<void> {
  const token = ++sideTokens[key];
  const gen = generation;
  setSide(key, { kind: 'opening', id });
  const other = otherKey(key);
  const otherSide = compareState.get()[other];
  const otherRef = sideReference(otherSide);
  const args: Record<string, unknown> = otherRef === null ? { a: id } : { [key]: id, [other]: otherRef };
  const mine: SideKey = otherRef === null ? 'a' : key;
  let next: SideState;
  let comparison: unknown;
  try {
    const answer = (await invoke('compare_audits', args)) as CompareAnswer;
    if (!answer.ok) {
      if (answer.side !== mine) {
        // The other side went away meanwhile: it is shown failed, this one opened alone.
        if (token === sideTokens[key] && gen === generation && compareState.get()[other] === otherSide) {
          ++sideTokens[other];
          setSide(other, { kind: 'failed', stage: answer.kind, reason: answer.reason, target: String(otherRef) });
        }
        if (token === sideTokens[key] && gen === generation) await pickSaved(key, id);
        return;
      }
      next = { kind: 'failed', stage: answer.kind, reason: answer.reason, target: id };
    } else {
      const view = answer[mine]!;
      next = { kind: 'ready', label: view.domain, origin: 'saved', savedId: id, result: view, live: null };
      if (otherRef !== null) comparison = answer.comparison;
    }
  } catch (error) {
    next = { kind: 'failed', stage: 'open', reason: error, target: id };
  }
  // The comparison holds only while the other side is still the one it was made with.
  if (token === sideTokens[key] && gen === generation) {
    setSide(key, next, compareState.get()[other] === otherSide ? comparison : undefined);
  }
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
      next = {
        kind: 'ready',
        label: outcome.result.domain,
        origin: 'live',
        savedId: null,
        result: outcome.result,
        live: outcome.result,
      };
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

// Asks the core for the comparison and the trend whenever a ready side changes; a comparison
// answered with the side that just opened is not asked for again.
async function rebuild(known?: unknown): Promise<void> {
  const token = ++rebuildToken;
  const s = compareState.get();
  if (s.a.kind !== 'ready' || s.b.kind !== 'ready') {
    if (s.comparison || s.trend || s.comparisonError) patch({ comparison: null, trend: null, comparisonError: null });
    return;
  }
  const domain = s.a.result.domain || s.b.result.domain;
  const summaries = s.history.kind === 'ready' ? s.history.items : [];
  const compare = async (): Promise<unknown> => {
    if (known !== undefined && known !== null) return known;
    const answer = (await invoke('compare_audits', { a: sideReference(s.a), b: sideReference(s.b) })) as CompareAnswer;
    if (!answer.ok) throw new Error(`${answer.side}: ${answer.kind}`);
    return answer.comparison;
  };
  try {
    const [comparison, trend] = await Promise.all([compare(), invoke('build_trend', { summaries, domain })]);
    if (token === rebuildToken) patch({ comparison, trend, comparisonError: null });
  } catch (error) {
    if (token === rebuildToken) patch({ comparison: null, trend: null, comparisonError: error });
  }
}
