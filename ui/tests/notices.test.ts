import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NOTICE_MS, NoticeBoard } from '../src/shell/notices';

const text = (title: string) => ({ title: () => title });
const titles = (board: NoticeBoard) => board.store.get().map((n) => n.title('en'));

describe('notice timers', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('removes a notice after its time and not before', () => {
    const board = new NoticeBoard();
    board.show('help', 'good', text('opened'));
    vi.advanceTimersByTime(NOTICE_MS - 1);
    expect(titles(board)).toEqual(['opened']);
    vi.advanceTimersByTime(1);
    expect(titles(board)).toEqual([]);
  });

  it('replaces the older notice of a channel and restarts the timer', () => {
    const board = new NoticeBoard();
    board.show('help', 'good', text('first'));
    vi.advanceTimersByTime(6000);
    board.show('help', 'bad', text('second'));
    expect(titles(board)).toEqual(['second']);
    // The first notice's timer must not remove the second one.
    vi.advanceTimersByTime(NOTICE_MS - 1);
    expect(titles(board)).toEqual(['second']);
    vi.advanceTimersByTime(1);
    expect(titles(board)).toEqual([]);
  });

  it('keeps notices of other channels, each on its own timer', () => {
    const board = new NoticeBoard();
    board.show('save', 'good', text('saved'));
    vi.advanceTimersByTime(5000);
    board.show('export', 'good', text('exported'));
    expect(titles(board)).toEqual(['saved', 'exported']);
    vi.advanceTimersByTime(NOTICE_MS - 5000);
    expect(titles(board)).toEqual(['exported']);
  });

  it('keeps a notice without a time until it is replaced or dismissed', () => {
    const board = new NoticeBoard();
    const id = board.show('save', 'neutral', text('saving'), null);
    vi.advanceTimersByTime(10 * NOTICE_MS);
    expect(titles(board)).toEqual(['saving']);
    board.dismiss(id);
    expect(titles(board)).toEqual([]);
    board.show('save', 'neutral', text('saving'), null);
    board.show('save', 'good', text('saved'));
    vi.advanceTimersByTime(NOTICE_MS);
    expect(titles(board)).toEqual([]);
  });
});
