import { beforeEach, describe, expect, it } from 'vitest';
import { setBridge } from '../src/bridge/bridge';
import { TestBridge } from '../src/bridge/double';
import {
  type AuditSummary,
  appendUnique,
  deleteStoredResult,
  domainFilter,
  isKnownGrade,
  loadMorePlan,
  openStoredResult,
  readSummaries,
  reloadCount,
  urlLine,
} from '../src/history/historyModel';
import { sampleResult } from './fixtures';
import { storeOf, summary } from './historyFixtures';

let bridge: TestBridge;
beforeEach(() => {
  bridge = new TestBridge();
  setBridge(bridge);
});

describe('reading pages of summaries', () => {
  it.each([
    // stored, asked, offset → rows, calls as [limit, offset]
    [120, 50, 0, 50, [[50, 0]]],
    [120, 150, 0, 120, [[150, 0]]],
    [1200, 1050, 0, 1050, [[500, 0], [500, 500], [50, 1000]]],
    [1200, 50, 1150, 50, [[50, 1150]]],
    [1020, 600, 500, 520, [[500, 500], [100, 1000]]],
  ])('%i stored, %i asked from %i → %i rows', async (stored, count, offset, rows, calls) => {
    const store = storeOf(stored);
    bridge = new TestBridge(store.handlers);
    setBridge(bridge);
    const read = await readSummaries(null, count, offset);
    expect(read.items.map((s) => s.id)).toEqual(store.rows.slice(offset, offset + rows).map((s) => s.id));
    expect(read.total).toBe(stored);
    expect(bridge.callsOf('list_audits_page').map((a) => [a.limit, a.offset])).toEqual(calls);
  });

  it('pages one domain with the domain command', async () => {
    const store = storeOf(30, (i) => (i % 3 === 0 ? 'a.example' : 'b.example'));
    bridge = new TestBridge(store.handlers);
    setBridge(bridge);
    const read = await readSummaries(domainFilter('  A.Example '), 50);
    expect(read.total).toBe(10);
    expect(read.items.every((s) => s.domain === 'a.example')).toBe(true);
    expect(bridge.callsOf('list_audits_by_domain')).toEqual([{ domain: 'a.example', limit: 50, offset: 0 }]);
    expect(bridge.callsOf('list_audits_page')).toEqual([]);
  });

  it('treats a blank filter as every domain', () => {
    expect(domainFilter('   ')).toBeNull();
  });

  it.each([
    [0, { offset: 0, count: 50, append: false }],
    [50, { offset: 0, count: 100, append: false }],
    [450, { offset: 0, count: 500, append: false }],
    [500, { offset: 500, count: 50, append: true }],
    [480, { offset: 480, count: 50, append: true }],
    [9950, { offset: 9950, count: 50, append: true }],
  ])('"Load more" with %i shown reads %o', (shown, plan) => {
    expect(loadMorePlan(shown)).toEqual(plan);
  });

  it('grows to every stored row by pressing "Load more", past the page cap', async () => {
    const store = storeOf(1234);
    bridge = new TestBridge(store.handlers);
    setBridge(bridge);
    let shown: AuditSummary[] = (await readSummaries(null, 50)).items;
    let presses = 0;
    while (shown.length < 1234) {
      const plan = loadMorePlan(shown.length);
      const read = await readSummaries(null, plan.count, plan.offset);
      shown = plan.append ? appendUnique(shown, read.items) : read.items;
      presses++;
      expect(presses).toBeLessThan(100);
    }
    expect(shown.map((s) => s.id)).toEqual(store.rows.map((s) => s.id));
    expect(presses).toBe(24);
  });

  it('drops a row that comes again when the store shifted between two reads', () => {
    const shown = [summary(0), summary(1)];
    expect(appendUnique(shown, [summary(1), summary(2)]).map((s) => s.id)).toEqual(['id-0', 'id-1', 'id-2']);
  });

  it.each([
    [0, 50],
    [12, 50],
    [120, 120],
    [730, 730],
  ])('reloads %i shown rows as %i', (shown, count) => {
    expect(reloadCount(shown)).toBe(count);
  });
});

describe('rows', () => {
  it.each([
    ['A+', true],
    ['F', true],
    ['B+', false],
    ['a', false],
    ['', false],
    [null, false],
  ])('grade %j is a badge: %s', (grade, known) => {
    expect(isKnownGrade(grade)).toBe(known);
  });

  it.each([
    ['https://a.example/', 'https://a.example/', 'https://a.example/'],
    ['http://a.example', 'https://www.a.example/', 'http://a.example → https://www.a.example/'],
  ])('URL line of %s and %s', (requestedUrl, finalUrl, line) => {
    expect(urlLine({ requestedUrl, finalUrl })).toBe(line);
  });
});

describe('opening a saved result', () => {
  const opened = () => ({ ok: true, summary: summary(7), result: sampleResult() });

  it('opens a body the core accepts, with its summary apart, in one call', async () => {
    bridge.handle('open_audit_result', () => opened());
    const outcome = await openStoredResult('id-7');
    expect(outcome.kind).toBe('opened');
    if (outcome.kind !== 'opened') return;
    expect(outcome.summary).toEqual(summary(7));
    expect(outcome.result.domain).toBe(sampleResult().domain);
    expect(bridge.callsOf('open_audit_result')).toEqual([{ id: 'id-7' }]);
    expect(bridge.callsOf('get_audit_record')).toEqual([]);
    expect(bridge.callsOf('validate_stored_result')).toEqual([]);
  });

  it('is missing when the core answers null', async () => {
    bridge.handle('open_audit_result', () => null);
    expect(await openStoredResult('gone')).toEqual({ kind: 'missing' });
  });

  it('is refused with the check’s reason', async () => {
    const reason = { ar: 'متن بإصدار 2', en: 'body of version 2' };
    bridge.handle('open_audit_result', () => ({ ok: false, summary: summary(7), reason }));
    expect(await openStoredResult('id-7')).toEqual({ kind: 'refused', reason });
  });

  it('fails with the command’s error', async () => {
    bridge.handle('open_audit_result', () => {
      throw new Error('database is locked');
    });
    const outcome = await openStoredResult('id-7');
    expect(outcome.kind).toBe('failed');
    if (outcome.kind === 'failed') expect(String(outcome.error)).toContain('database is locked');
  });
});

describe('deleting a saved result', () => {
  it.each([
    [true, 'deleted'],
    [false, 'gone'],
    ['yes', 'failed'],
  ])('answer %j is %s', async (answer, kind) => {
    bridge.handle('delete_audit_record', () => answer);
    expect((await deleteStoredResult('x')).kind).toBe(kind);
  });

  it('fails with the command error', async () => {
    bridge.handle('delete_audit_record', () => {
      throw new Error('disk I/O error');
    });
    const outcome = await deleteStoredResult('x');
    expect(outcome.kind).toBe('failed');
  });
});
