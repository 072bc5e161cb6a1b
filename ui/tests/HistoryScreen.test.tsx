// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridge } from '../src/bridge/bridge';
import { TestBridge } from '../src/bridge/double';
import { HistoryScreen } from '../src/history/HistoryScreen';
import { languageStore } from '../src/i18n/language';
import { currentScreen, historyOpenedId } from '../src/shell/navigation';
import { sampleResult } from './fixtures';
import { storeOf, summary } from './historyFixtures';

let bridge: TestBridge;
let store: ReturnType<typeof storeOf>;

function useStore(n: number) {
  store = storeOf(n);
  bridge = new TestBridge({
    ...store.handlers,
    open_audit_result: (args) => {
      const row = store.rows.find((r) => r.id === args.id);
      return row ? { ok: true, summary: row, result: sampleResult() } : null;
    },
    delete_audit_record: (args) => {
      const before = store.rows.length;
      store.rows.splice(0, store.rows.length, ...store.rows.filter((r) => r.id !== args.id));
      return store.rows.length < before;
    },
  });
  setBridge(bridge);
}

beforeEach(() => {
  languageStore.set('en');
  historyOpenedId.set(null);
  currentScreen.set('history');
  useStore(120);
});
afterEach(() => {
  act(() => render(null, document.body));
});

const q = (selector: string) => document.querySelector<HTMLElement>(selector);
const qa = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const text = (selector: string) => q(selector)?.textContent ?? null;

async function settle() {
  for (let i = 0; i < 6; i++) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
  }
}

async function show() {
  act(() => render(<HistoryScreen />, document.body));
  await settle();
}

async function click(selector: string | HTMLElement) {
  const node = typeof selector === 'string' ? q(selector)! : selector;
  act(() => node.click());
  await settle();
}

describe('history list', () => {
  it('shows 50 of 120, grows by 50 and then has no "Load more"', async () => {
    await show();
    expect(qa('.history-row')).toHaveLength(50);
    expect(text('[data-testid="history-count"]')).toBe('50 / 120');
    await click('[data-testid="history-load-more"]');
    expect(text('[data-testid="history-count"]')).toBe('100 / 120');
    await click('[data-testid="history-load-more"]');
    expect(text('[data-testid="history-count"]')).toBe('120 / 120');
    expect(q('[data-testid="history-load-more"]')).toBeNull();
    expect(qa('.history-row').map((r) => r.dataset.id)).toEqual(store.rows.map((r) => r.id));
  });

  it('draws a grade it does not know as "No grade" with the stored grade as tooltip', async () => {
    store.rows[0] = summary(0, { grade: 'B+', score: 88 });
    store.rows[1] = summary(1, { grade: null, score: null });
    await show();
    const [first, second, third] = qa('.history-row');
    expect(first.querySelector('[data-testid="no-grade"]')!.textContent).toBe('No grade');
    expect(first.querySelector('[data-testid="no-grade"]')!.getAttribute('title')).toBe('B+');
    expect(second.querySelector('[data-testid="row-score"]')!.textContent).toBe('—');
    expect(second.querySelector('[data-testid="no-grade"]')!.hasAttribute('title')).toBe(false);
    expect(third.querySelector('[data-testid="grade-badge"]')!.textContent).toBe('B');
  });

  it('shows the empty state when nothing is stored, and the load error with its reason', async () => {
    useStore(0);
    await show();
    expect(text('[data-testid="history-empty"] h2')).toBe('No saved results yet');
    act(() => render(null, document.body));
    bridge.handle('list_audits_page', () => {
      throw new Error('database disk image is malformed');
    });
    await show();
    expect(text('[data-testid="history-load-failed"] h2')).toBe('The history could not be read');
    expect(text('[data-testid="history-load-failed"] p')).toBe(
      'The saved results could not be read. Try again; if it keeps failing, restore a backup from Settings. (database disk image is malformed)',
    );
  });

  it('filters by one domain and back', async () => {
    store = storeOf(120, (i) => (i % 40 === 0 ? 'one.example' : `site${i}.example`));
    bridge.handle('list_audits_page', store.handlers.list_audits_page);
    bridge.handle('list_audits_by_domain', store.handlers.list_audits_by_domain);
    await show();
    const field = q('#history-filter') as HTMLInputElement;
    act(() => {
      field.value = 'One.Example';
      field.dispatchEvent(new Event('input'));
    });
    act(() => {
      q('form.history-filter')!.dispatchEvent(new Event('submit', { cancelable: true }));
    });
    await settle();
    expect(text('[data-testid="history-count"]')).toBe('3 / 3');
    expect(bridge.callsOf('list_audits_by_domain')).toEqual([{ domain: 'one.example', limit: 50, offset: 0 }]);
    act(() => {
      field.value = 'none.example';
      field.dispatchEvent(new Event('input'));
    });
    act(() => {
      q('form.history-filter')!.dispatchEvent(new Event('submit', { cancelable: true }));
    });
    await settle();
    expect(text('[data-testid="history-filter-empty"]')).toBe('No saved results for this domain');
    act(() => {
      field.value = '';
      field.dispatchEvent(new Event('input'));
    });
    await settle();
    expect(text('[data-testid="history-count"]')).toBe('50 / 120');
  });
});

describe('opening', () => {
  it('opens a row with its saved line, keeps the id in the shell, and reopens it when created again', async () => {
    await show();
    await click(qa('.history-row')[3]);
    expect(historyOpenedId.get()).toBe('id-3');
    expect(q('[data-testid="result-view"]')).not.toBeNull();
    expect(text('.saved-line')).toContain('Saved at');
    expect(text('.saved-report')).toBe(
      'A saved report, shown as it was measured at audit time — https://site3.example/',
    );
    act(() => render(null, document.body));
    let release = () => {};
    const gate = new Promise<void>((r) => (release = r));
    bridge.handle('open_audit_result', async (args) => {
      await gate;
      return { ok: true, summary: store.rows.find((r) => r.id === args.id)!, result: sampleResult() };
    });
    act(() => render(<HistoryScreen />, document.body));
    await settle();
    expect(text('[data-testid="history-opening"]')).toBe('Reading the saved result…');
    release();
    await settle();
    expect(q('[data-testid="result-view"]')).not.toBeNull();
    await click('[data-testid="history-back"]');
    expect(historyOpenedId.get()).toBeNull();
    expect(qa('.history-row')).toHaveLength(50);
  });

  it.each([
    ['missing', () => null, 'This result was not found', 'New audit'],
    [
      'refused',
      () => ({
        ok: false,
        summary: { ...summary(0), schemaVersion: 2 },
        reason: { ar: 'إصدار 2', en: 'the body is of version 2' },
      }),
      'The saved result could not be opened',
      'New audit',
    ],
    [
      'failed',
      () => {
        throw new Error('database is locked');
      },
      'The result could not be read from the history',
      'Try again',
    ],
  ])('shows the %s card', async (kind, answer, title, button) => {
    await show();
    bridge.handle('open_audit_result', answer);
    await click(qa('.history-row')[0]);
    expect(text(`[data-testid="history-${kind}"] h2`)).toBe(title);
    expect(text(`[data-testid="history-${kind}"] button`)).toBe(button);
    if (kind === 'refused') expect(text('[data-testid="history-refused"] p')).toBe('the body is of version 2');
    if (kind === 'failed') {
      expect(text('[data-testid="history-failed"] p')).toBe(
        'This saved result could not be opened. Try again, or choose another result. (database is locked)',
      );
      bridge.handle('open_audit_result', () => ({ ok: true, summary: summary(0), result: sampleResult() }));
      await click(`[data-testid="history-failed"] button`);
      expect(q('[data-testid="result-view"]')).not.toBeNull();
      expect(bridge.callsOf('open_audit_result').map((a) => a.id)).toEqual(['id-0', 'id-0']);
    } else {
      await click(`[data-testid="history-${kind}"] button`);
      expect(currentScreen.get()).toBe('audit');
      expect(historyOpenedId.get()).toBeNull();
    }
  });
});

describe('deleting', () => {
  async function deleteRow(index: number) {
    await click(qa('[data-testid="history-delete"]')[index]);
    expect(text('#history-delete-title')).toBe('Delete a saved result');
    await click('[data-testid="history-delete-confirm"]');
  }

  it('deletes through the dialog, says so and reloads at the shown size', async () => {
    await show();
    await click('[data-testid="history-load-more"]');
    await click(qa('[data-testid="history-delete"]')[2]);
    expect(text('#history-delete-text')).toBe(
      'This audit will be removed from the history permanently, with no recycle bin. Export a copy before deleting it if you still need it — site2.example',
    );
    await click('[data-testid="history-delete-confirm"]');
    expect(q('[data-testid="history-delete"]') && q('#history-delete-title')).toBeNull();
    expect(text('[data-testid="history-notice"]')).toBe('The result was deleted');
    expect(text('[data-testid="history-count"]')).toBe('100 / 119');
    expect(bridge.callsOf('list_audits_page').at(-1)).toEqual({ limit: 100, offset: 0 });
  });

  it('says a result removed behind the screen is no longer there, and a failure with its reason', async () => {
    await show();
    store.rows.splice(0, 1);
    await deleteRow(0);
    expect(text('[data-testid="history-notice"]')).toBe(
      'The result was not deleted because it is no longer in the history',
    );
    bridge.handle('delete_audit_record', () => {
      throw new Error('database is locked');
    });
    await deleteRow(0);
    expect(text('[data-testid="history-notice"]')).toBe(
      'The result could not be deleted. Try again. (database is locked)',
    );
  });

  it('cancelling deletes nothing', async () => {
    await show();
    await click(qa('[data-testid="history-delete"]')[0]);
    await click('[data-testid="history-delete-cancel"]');
    expect(bridge.callsOf('delete_audit_record')).toEqual([]);
    expect(q('#history-delete-title')).toBeNull();
  });

  it('shows the empty state after the last result is deleted', async () => {
    useStore(1);
    await show();
    await deleteRow(0);
    expect(text('[data-testid="history-empty"] h2')).toBe('No saved results yet');
    expect(text('[data-testid="history-notice"]')).toBe('The result was deleted');
  });
});

describe('filter answers in flight', () => {
  it('keeps describing the shown rows until the new read answers', async () => {
    await show();
    const field = q('#history-filter') as HTMLInputElement;
    const search = async (value: string) => {
      act(() => {
        field.value = value;
        field.dispatchEvent(new Event('input'));
      });
      act(() => {
        q('form.history-filter')!.dispatchEvent(new Event('submit', { cancelable: true }));
      });
      await settle();
    };
    await search('nowhere.example');
    expect(q('[data-testid="history-filter-empty"]')).not.toBeNull();
    let release = () => {};
    const gate = new Promise<void>((r) => (release = r));
    const all = store.handlers.list_audits_page;
    bridge.handle('list_audits_page', async (args) => {
      await gate;
      return all(args);
    });
    act(() => {
      field.value = '';
      field.dispatchEvent(new Event('input'));
    });
    await settle();
    // Not "No saved results yet": the store is not empty, the old answer is still on screen.
    expect(q('[data-testid="history-empty"]')).toBeNull();
    release();
    await settle();
    expect(text('[data-testid="history-count"]')).toBe('50 / 120');
  });
});
