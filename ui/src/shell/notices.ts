// Notices: shown in one place, announced, and gone after their time. A notice belongs to a
// channel (help, export, save, …): a newer one on the same channel replaces the older and
// restarts the timer, so two unrelated notices never hide each other.
import type { Tone } from '../format/tones';
import { Store } from './store';

export const NOTICE_MS = 9000;

export interface NoticeText {
  // Either a catalogue identifier's text resolved at draw time, or a fixed text.
  title: (lang: 'ar' | 'en') => string;
  detail?: (lang: 'ar' | 'en') => string;
  // A detail that is a path or an address reads left to right in a monospaced face.
  detailIsCode?: boolean;
}

export interface Notice extends NoticeText {
  id: number;
  channel: string;
  tone: Tone;
}

export class NoticeBoard {
  readonly store = new Store<Notice[]>([]);
  private timers = new Map<number, ReturnType<typeof setTimeout>>();
  private nextId = 1;

  // Shows a notice; `ms` null keeps it until replaced or dismissed (work in progress).
  show(channel: string, tone: Tone, text: NoticeText, ms: number | null = NOTICE_MS): number {
    const id = this.nextId++;
    for (const old of this.store.get()) {
      if (old.channel === channel) this.clearTimer(old.id);
    }
    this.store.update((list) => [
      ...list.filter((n) => n.channel !== channel),
      { id, channel, tone, ...text },
    ]);
    if (ms !== null) {
      this.timers.set(
        id,
        setTimeout(() => this.dismiss(id), ms),
      );
    }
    return id;
  }

  dismiss(id: number): void {
    this.clearTimer(id);
    this.store.update((list) => list.filter((n) => n.id !== id));
  }

  clearChannel(channel: string): void {
    for (const n of this.store.get()) if (n.channel === channel) this.dismiss(n.id);
  }

  private clearTimer(id: number): void {
    const timer = this.timers.get(id);
    if (timer !== undefined) clearTimeout(timer);
    this.timers.delete(id);
  }
}

export const notices = new NoticeBoard();
