// The audit screen's run: one at a time, fed by the core's progress events, kept for as long as
// the window lives (navigating away does not touch it). A finished result is saved at once.
import { errorText, invoke, onEvent } from '../bridge/bridge';
import { t } from '../i18n/catalogue';
import type { AuditResult, SourceState } from '../result/model';
import { notices } from '../shell/notices';
import { Store } from '../shell/store';
import { normalizeUrl } from './normalizeUrl';

export const SAMPLE_SITE_URL = 'https://demo.qaymora.test/';

export interface CrawlProgress {
  stage: string;
  phase?: string;
  pagesVisited?: number;
  maxPages?: number;
  queued?: number;
  linksChecked?: number;
  requestsSent?: number;
  // The address answered last (site text), null before the first answer.
  currentUrl?: string | null;
}

export type AuditView =
  | { kind: 'none' }
  | { kind: 'invalid-url' }
  | { kind: 'failed'; error: unknown }
  | { kind: 'unreachable'; source: SourceState; failure: ConnectionFailure | null }
  // Cancelled before the site answered the first request: nothing was measured.
  | { kind: 'cancelled' }
  | { kind: 'audited'; result: AuditResult; requestedUrl: string };

export interface AuditState {
  running: boolean;
  // The id this screen gave its run: progress events and Cancel concern this run only.
  runId: string | null;
  cancelling: boolean;
  progress: CrawlProgress | null;
  // When the run started (ms since 1970), for the elapsed time the panel shows.
  startedAt: number | null;
  view: AuditView;
}

export const auditState = new Store<AuditState>({
  running: false,
  runId: null,
  cancelling: false,
  progress: null,
  startedAt: null,
  view: { kind: 'none' },
});

// What the user typed, so the field survives being hidden and shown.
export const auditInput = new Store({ url: '', allowInsecure: false });

const patch = (change: Partial<AuditState>) => auditState.update((s) => ({ ...s, ...change }));

let listening: (() => void) | null = null;

// Subscribes once, as early as possible: the first event follows the run's start at once, and a
// subscription opened with the run could miss it. Events outside a run are ignored.
export function listenForProgress(): void {
  if (listening) return;
  listening = onEvent('audit-progress', (data) => {
    const state = auditState.get();
    if (state.running && isRunEvent(data, state.runId)) {
      patch({ progress: data as CrawlProgress });
    }
  });
}

// Whether a progress event belongs to the run of this id (several runs may report at once).
export function isRunEvent(data: unknown, runId: string | null): boolean {
  return (
    runId !== null && !!data && typeof data === 'object' && (data as { runId?: unknown }).runId === runId
  );
}

// For tests that swap the bridge.
export function stopListening(): void {
  listening?.();
  listening = null;
}

// Shows why a text is refused without starting anything (nothing is sent).
export function refuseInvalid(): void {
  if (!auditState.get().running) patch({ view: { kind: 'invalid-url' } });
}

export async function runAudit(text: string, allowInsecure: boolean): Promise<void> {
  if (auditState.get().running) return;
  const url = normalizeUrl(text);
  if (url === null) {
    refuseInvalid();
    return;
  }
  listenForProgress();
  const runId = newRunId();
  patch({ running: true, runId, cancelling: false, progress: null, startedAt: Date.now(), view: { kind: 'none' } });
  let view: AuditView;
  try {
    const outcome = (await invoke('run_audit', { url, allowInsecure, runId })) as {
      kind: string;
      result?: AuditResult;
      source?: SourceState;
      probe?: { errors?: ProbeErrorRecord[] };
    };
    if (outcome.kind === 'audited' && outcome.result) {
      view = { kind: 'audited', result: outcome.result, requestedUrl: url };
    } else if (outcome.kind === 'unreachable' && outcome.source) {
      view = { kind: 'unreachable', source: outcome.source, failure: connectionFailure(outcome.probe?.errors) };
    } else if (outcome.kind === 'invalid-url') {
      view = { kind: 'invalid-url' };
    } else if (outcome.kind === 'cancelled') {
      view = { kind: 'cancelled' };
    } else {
      view = { kind: 'failed', error: new Error(`run_audit: ${JSON.stringify(outcome.kind)}`) };
    }
  } catch (error) {
    view = { kind: 'failed', error };
  }
  patch({ running: false, runId: null, cancelling: false, progress: null, startedAt: null, view });
  if (view.kind === 'audited') await saveResult(view.result, view.requestedUrl);
}

// Why no answer came, as the probe's first fatal error tells it: a name that does not resolve,
// a connection the host refused, a time limit, or another break of the connection.
export type ConnectionFailure = 'dns' | 'refused' | 'timeout' | 'connect';

interface ProbeErrorRecord {
  kind?: unknown;
  code?: unknown;
  fatal?: unknown;
}

export function connectionFailure(errors: ProbeErrorRecord[] | undefined): ConnectionFailure | null {
  const error = (errors ?? []).find((e) => e.fatal === true) ?? errors?.[0];
  if (!error) return null;
  switch (error.kind) {
    case 'dns':
      return 'dns';
    case 'timeout':
      return 'timeout';
    case 'connect':
      // The core names a refused connection by its code.
      return error.code === 'connect-refused' ? 'refused' : 'connect';
    default:
      return null;
  }
}

export async function cancelAudit(): Promise<void> {
  const state = auditState.get();
  if (!state.running || state.cancelling) return;
  patch({ cancelling: true });
  try {
    await invoke('cancel_audit', { runId: state.runId });
  } catch (error) {
    notices.show('audit', 'bad', { title: (l) => errorText(error, l) });
  }
}

export function newRunId(): string {
  return `run-${newId()}`;
}

function newId(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

// The history record of a finished audit; the body travels as JSON text so its member order is
// the core's own.
export function recordFor(result: AuditResult, requestedUrl: string, id = newId(), savedAt = new Date().toISOString()) {
  return {
    id,
    savedAt,
    requestedUrl,
    finalUrl: result.url,
    domain: result.domain,
    schemaVersion: 1,
    engineVersion: result.engineVersion,
    score: result.overall.score,
    grade: result.overall.grade,
    coveragePercent: result.overall.coveragePercent,
    totalChecks: result.overall.totalChecks,
    passedChecks: result.overall.passedChecks,
    resultJson: JSON.stringify(result),
  };
}

async function saveResult(result: AuditResult, requestedUrl: string): Promise<void> {
  notices.show('save', 'neutral', { title: (l) => t(l, 'auditSaving') }, null);
  try {
    await invoke('save_audit_record', { record: recordFor(result, requestedUrl) });
    notices.show('save', 'good', { title: (l) => t(l, 'auditSaved') });
  } catch (error) {
    notices.show('save', 'bad', {
      title: (l) => t(l, 'auditSaveFailed'),
      detail: (l) => errorText(error, l),
    });
  }
}

