import { beforeEach, describe, expect, it } from 'vitest';
import {
  connectionFailure,
  SAMPLE_SITE_URL,
  auditState,
  cancelAudit,
  recordFor,
  runAudit,
  stopListening,
} from '../src/audit/auditRun';
import { CommandError, setBridge } from '../src/bridge/bridge';
import { TestBridge } from '../src/bridge/double';
import { notices } from '../src/shell/notices';
import { sampleOutcome, sampleResult, unreachableOutcome } from './fixtures';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const saveNotice = () => notices.store.get().find((n) => n.channel === 'save');

describe('an audit run on the audit screen', () => {
  let bridge: TestBridge;
  beforeEach(() => {
    bridge = new TestBridge({ save_audit_record: () => ({}) });
    setBridge(bridge);
    stopListening();
    notices.clearChannel('save');
    auditState.set({ running: false, runId: null, cancelling: false, progress: null, startedAt: null, view: { kind: 'none' } });
  });

  it('follows the progress events of its own run only, then saves the result at once', async () => {
    const answer = deferred<unknown>();
    bridge.handle('run_audit', () => answer.promise);
    const run = runAudit('  Demo.Qaymora.Test ', false);
    const [call] = bridge.callsOf('run_audit');
    expect(call).toEqual({ url: 'https://demo.qaymora.test/', allowInsecure: false, runId: expect.any(String) });
    const runId = call.runId as string;
    expect(runId).toMatch(/^run-[0-9a-f-]{36}$/);
    expect(auditState.get().running).toBe(true);
    bridge.emit('audit-progress', { stage: 'opening-session', runId });
    expect(auditState.get().progress).toEqual({ stage: 'opening-session', runId });
    const pages = { phase: 'pages', pagesVisited: 3, maxPages: 50, queued: 9, linksChecked: 0, requestsSent: 6, stage: 'pages', runId };
    bridge.emit('audit-progress', pages);
    expect(auditState.get().progress).toEqual(pages);
    // Another run's events (a live side of the compare screen, say) and events without an id
    // are not this run's.
    bridge.emit('audit-progress', { ...pages, pagesVisited: 40, runId: 'run-other' });
    bridge.emit('audit-progress', { ...pages, pagesVisited: 41, runId: undefined });
    expect(auditState.get().progress).toEqual(pages);
    // A second run is ignored while this one is in progress.
    await runAudit(SAMPLE_SITE_URL, true);
    expect(bridge.callsOf('run_audit')).toHaveLength(1);

    answer.resolve(sampleOutcome());
    await run;
    const state = auditState.get();
    expect(state.running).toBe(false);
    expect(state.progress).toBeNull();
    expect(state.view.kind).toBe('audited');
    // An event that arrives after the run ended is discarded.
    bridge.emit('audit-progress', pages);
    expect(auditState.get().progress).toBeNull();

    const [{ record }] = bridge.callsOf('save_audit_record') as { record: Record<string, unknown> }[];
    const result = sampleResult();
    expect(record).toMatchObject({
      requestedUrl: 'https://demo.qaymora.test/',
      finalUrl: result.url,
      domain: result.domain,
      schemaVersion: 1,
      engineVersion: result.engineVersion,
      score: result.overall.score,
      grade: result.overall.grade,
      coveragePercent: result.overall.coveragePercent,
      totalChecks: result.overall.totalChecks,
      passedChecks: result.overall.passedChecks,
    });
    expect(record.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(record.savedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(JSON.parse(record.resultJson as string)).toEqual(result);
    expect(saveNotice()!.title('en')).toBe(
      'Result saved to the history — it opens later with no internet connection',
    );
  });

  it('keeps the body text in the order the core wrote it', () => {
    const result = sampleResult();
    const text = recordFor(result, 'https://demo.qaymora.test/').resultJson;
    expect(Object.keys(JSON.parse(text))).toEqual([
      'url', 'domain', 'auditedAt', 'engineVersion', 'source', 'pillars', 'overall', 'manualChecks', 'probeErrors',
    ]);
  });

  it('says when the result could not be saved, with the reason in the interface language', async () => {
    bridge.handle('run_audit', () => sampleOutcome());
    bridge.handle('save_audit_record', () => {
      throw new CommandError('save_audit_record', 'تعذّر فتح قاعدة البيانات: disk I/O error');
    });
    await runAudit(SAMPLE_SITE_URL, false);
    expect(auditState.get().view.kind).toBe('audited');
    const notice = saveNotice()!;
    expect(notice.tone).toBe('bad');
    expect(notice.detail!('en')).toBe(
      'The result could not be saved in the history. It is still on screen and can be exported; try the audit again later to save it.',
    );
    expect(notice.detail!('ar')).toBe(
      'تعذّر حفظ النتيجة في السجلّ. ما زالت أمامك ويمكن تصديرها؛ أعد التدقيق لاحقاً لتحفظها. (تعذّر فتح قاعدة البيانات: disk I/O error)',
    );
  });

  it('shows an unreachable site as its source card and saves nothing', async () => {
    bridge.handle('run_audit', () => unreachableOutcome());
    await runAudit('http://127.0.0.1:9/', false);
    const view = auditState.get().view;
    expect(view.kind).toBe('unreachable');
    expect(view.kind === 'unreachable' && view.source.verdict).toBe('transport-failure');
    expect(bridge.callsOf('save_audit_record')).toEqual([]);
  });

  it('ends a failed probe as a failure carrying the command error, unchanged', async () => {
    bridge.handle('run_audit', () => {
      throw new Error('تعذّر حلّ اسم المضيف');
    });
    await runAudit('example.com', false);
    const view = auditState.get().view;
    expect(view.kind).toBe('failed');
    const error = view.kind === 'failed' ? (view.error as CommandError) : null;
    expect(error!.command).toBe('run_audit');
    expect(error!.reason).toBe('تعذّر حلّ اسم المضيف');
    expect(error!.text('en')).toBe('The audit could not run. Check the address and your connection, then run it again.');
    expect(error!.text('ar')).toBe(
      'تعذّر إجراء التدقيق. تحقّق من العنوان ومن اتصالك ثم شغّله من جديد. (تعذّر حلّ اسم المضيف)',
    );
    expect(auditState.get().running).toBe(false);
  });

  it('sends nothing for a text that is not an address', async () => {
    await runAudit('intranet', false);
    expect(bridge.calls).toEqual([]);
    expect(auditState.get().view).toEqual({ kind: 'invalid-url' });
  });

  it('cancels once, and a cancelled run still ends with its result', async () => {
    const answer = deferred<unknown>();
    bridge.handle('run_audit', () => answer.promise);
    bridge.handle('cancel_audit', () => true);
    const run = runAudit('example.com', true);
    await cancelAudit();
    await cancelAudit();
    expect(bridge.callsOf('cancel_audit')).toEqual([{ runId: bridge.callsOf('run_audit')[0].runId }]);
    expect(auditState.get().cancelling).toBe(true);
    answer.resolve(sampleOutcome());
    await run;
    expect(auditState.get()).toMatchObject({ running: false, cancelling: false });
    expect(auditState.get().view.kind).toBe('audited');
    expect(bridge.callsOf('save_audit_record')).toHaveLength(1);
  });

  it('ends a run cancelled before the site answered as cancelled, saving nothing', async () => {
    const answer = deferred<unknown>();
    bridge.handle('run_audit', () => answer.promise);
    bridge.handle('cancel_audit', () => true);
    const run = runAudit('example.com', false);
    await cancelAudit();
    answer.resolve({ kind: 'cancelled', runId: bridge.callsOf('run_audit')[0].runId });
    await run;
    expect(auditState.get()).toMatchObject({ running: false, cancelling: false, view: { kind: 'cancelled' } });
    expect(bridge.callsOf('save_audit_record')).toEqual([]);
  });
});

describe('why an unreachable site did not answer', () => {
  it.each([
    [[{ kind: 'dns', phase: 'dns', message: 'تعذّر حلّ «x.invalid»: Name or service not known', fatal: true }], 'dns'],
    [[{ kind: 'connect', phase: 'connect', message: 'تعذّر الاتصال بـ 127.0.0.1:1 — Connection refused', fatal: true, code: 'connect-refused' }], 'refused'],
    [[{ kind: 'connect', phase: 'connect', message: 'تعذّر الاتصال بـ 10.0.0.1:80 — Network is unreachable', fatal: true, code: 'connect-failed' }], 'connect'],
    // The words alone decide nothing: without the code a refused connection is a broken one.
    [[{ kind: 'connect', phase: 'connect', message: 'Connection refused', fatal: true }], 'connect'],
    [[{ kind: 'timeout', phase: 'connect', message: 'انتهت مهلة الاتصال', fatal: true }], 'timeout'],
    [[{ kind: 'http', phase: 'http', message: 'x', fatal: true }], null],
    [[], null],
    [undefined, null],
  ] as const)('%j reads as %j', (errors, failure) => {
    expect(connectionFailure(errors as never)).toBe(failure);
  });
});
