// The update state machine: phases, progress and percentage, the launch check, user checks,
// automatic re-checks and their limits, install with the backup first, and "Later". Pure logic:
// the platform (check, install, backup, run mode, clock) is handed in, so tests drive it fully.

export type Phase =
  | 'idle'
  | 'checking'
  | 'available'
  | 'current'
  | 'checkFailed'
  | 'downloading'
  | 'installing'
  | 'installFailed';

export type Route = 'in-app' | 'portable' | 'unknown';

export interface OfferInfo {
  version: string;
  currentVersion: string;
  notes: string;
  date: string | null;
  downloadPage: string;
}

export interface Offer extends OfferInfo {
  handle: string;
}

export type ProgressEvent =
  | { event: 'Started'; contentLength?: number | null }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

export type Text = { ar: string; en: string };

export interface UpdatePlatform {
  check(): Promise<Offer | null>;
  install(handle: string, onEvent: (event: ProgressEvent) => void): Promise<void>;
  // Resolves with the path or null ("nothing to back up"); rejects when the backup failed.
  backup(): Promise<unknown>;
  runMode(): Promise<string>;
  now(): number;
  // The text of a failure, per language.
  describe(error: unknown): Text;
}

export interface UpdateState {
  phase: Phase;
  info: OfferInfo | null;
  handle: string | null;
  progress: { received: number; total: number | null };
  reason: Text | null;
  route: Route;
  dismissed: boolean;
  busy: boolean;
}

export const BACKUP_FAILED: Text = {
  ar: 'تعذّر حفظ نسخةٍ احتياطية من بياناتك، فأُوقف التحديث حفاظاً عليها. أعد المحاولة بعد إزالة سبب الفشل.',
  en: 'A backup of your data could not be saved, so the update was stopped. Try again once the cause is removed.',
};

export const AUTO_RECHECK_LIMIT = 3;
export const AUTO_RECHECK_SPACING_MS = 900_000;

// None when the total is unknown or not positive or exceeded; otherwise the floor, at most 100.
export function percentOf(progress: { received: number; total: number | null }): number | null {
  const { received, total } = progress;
  if (total === null || total <= 0 || received > total) return null;
  return Math.min(100, Math.floor((received / total) * 100));
}

const INVISIBLE =
  /[\u00AD\u061C\u180E\u200B-\u200F\u202A-\u202E\u2060-\u2064\u2066-\u2069\uFEFF]/g;
// Control characters other than tab and line feed.
const CONTROLS = /[\u0000-\u0008\u000B-\u001F\u007F-\u009F]/g;

// Release notes as plain lines: CR LF and CR become LF, invisible formatting characters and
// controls (tab and line feed aside) go, each line is trimmed, outer empty lines are dropped.
export function cleanNotes(notes: string): string[] {
  const text = notes
    .replace(/\r\n?/g, '\n')
    .replace(INVISIBLE, '')
    .replace(CONTROLS, '');
  const lines = text.split('\n').map((line) => line.trim());
  while (lines.length && lines[0] === '') lines.shift();
  while (lines.length && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

export function routeFor(mode: string | null): Route {
  if (mode === 'installed') return 'in-app';
  if (mode === 'portable') return 'portable';
  return 'unknown';
}

// What the top-bar badge shows, or null.
export function badgeOf(state: UpdateState): 'available' | 'failed' | null {
  if (!state.info || state.dismissed) return null;
  if (state.phase === 'available') return 'available';
  if (state.phase === 'installFailed') return 'failed';
  return null;
}

// The window cannot be closed while a download or the installer runs.
export function closable(state: UpdateState): boolean {
  return state.phase !== 'downloading' && state.phase !== 'installing';
}

export class UpdateMachine {
  private value: UpdateState = {
    phase: 'idle',
    info: null,
    handle: null,
    progress: { received: 0, total: null },
    reason: null,
    route: 'unknown',
    dismissed: false,
    busy: false,
  };
  private listeners = new Set<(state: UpdateState) => void>();
  private inFlight: Promise<void> | null = null;
  private userWaiting = false;
  private launchCheckDone = false;
  private succeeded = false;
  private autoRechecks = 0;
  private lastCheckStart: number | null = null;

  constructor(private platform: UpdatePlatform) {}

  get state(): UpdateState {
    return this.value;
  }

  get percent(): number | null {
    return percentOf(this.value.progress);
  }

  subscribe(listener: (state: UpdateState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private change(patch: Partial<UpdateState>): void {
    this.value = { ...this.value, ...patch };
    for (const listener of [...this.listeners]) listener(this.value);
  }

  // A silent check runs once per launch; a user check always runs (or joins the one in flight).
  checkNow(userVisible: boolean): Promise<void> {
    if (this.inFlight) {
      if (!userVisible) return Promise.resolve();
      this.userWaiting = true;
      this.change({ phase: 'checking', reason: null });
      return this.inFlight;
    }
    if (!userVisible) {
      if (this.launchCheckDone) return Promise.resolve();
      this.launchCheckDone = true;
    }
    return this.runCheck(userVisible);
  }

  // Run when the window regains focus or the system comes back online.
  autoRecheck(): Promise<void> {
    if (this.value.busy || this.inFlight || this.succeeded) return Promise.resolve();
    if (this.autoRechecks >= AUTO_RECHECK_LIMIT) return Promise.resolve();
    if (
      this.lastCheckStart !== null &&
      this.platform.now() - this.lastCheckStart < AUTO_RECHECK_SPACING_MS
    ) {
      return Promise.resolve();
    }
    this.autoRechecks += 1;
    return this.runCheck(false);
  }

  private runCheck(userVisible: boolean): Promise<void> {
    this.userWaiting = userVisible;
    this.lastCheckStart = this.platform.now();
    this.change(userVisible ? { busy: true, phase: 'checking', reason: null } : { busy: true });
    const run = (async () => {
      try {
        const offer = await this.platform.check();
        if (offer) {
          let route: Route = 'unknown';
          try {
            route = routeFor(await this.platform.runMode());
          } catch {
            route = 'unknown';
          }
          const { handle, ...info } = offer;
          this.succeeded = true;
          this.change({
            route,
            info,
            handle,
            progress: { received: 0, total: null },
            dismissed: false,
            phase: 'available',
          });
        } else {
          const heldOffer = this.value.info !== null;
          this.succeeded = true;
          this.change({
            info: null,
            handle: null,
            progress: { received: 0, total: null },
            dismissed: false,
            ...(this.userWaiting || heldOffer ? { phase: 'current' as Phase } : {}),
          });
        }
      } catch (error) {
        if (this.userWaiting) {
          this.change({ phase: 'checkFailed', reason: this.platform.describe(error) });
        }
      } finally {
        this.inFlight = null;
        this.userWaiting = false;
        this.change({ busy: false });
      }
    })();
    this.inFlight = run;
    return run;
  }

  async install(): Promise<void> {
    const { busy, handle, route } = this.value;
    if (busy || !handle || route !== 'in-app') return;
    this.change({
      busy: true,
      progress: { received: 0, total: null },
      reason: null,
      phase: 'downloading',
    });
    try {
      try {
        await this.platform.backup();
      } catch {
        this.change({ phase: 'installFailed', reason: BACKUP_FAILED });
        return;
      }
      await this.platform.install(handle, (event) => this.onProgress(event));
    } catch (error) {
      this.change({ phase: 'installFailed', reason: this.platform.describe(error) });
    } finally {
      this.change({ busy: false });
    }
  }

  private onProgress(event: ProgressEvent): void {
    const { received, total } = this.value.progress;
    if (event.event === 'Started') {
      const length = event.contentLength;
      const known = typeof length === 'number' && Number.isFinite(length) && length > 0;
      this.change({ progress: { received: 0, total: known ? length : null } });
    } else if (event.event === 'Progress') {
      const chunk = event.chunkLength;
      if (typeof chunk === 'number' && Number.isFinite(chunk) && chunk > 0) {
        this.change({ progress: { received: received + chunk, total } });
      }
    } else if (event.event === 'Finished') {
      this.change({ phase: 'installing' });
    }
  }

  later(): void {
    if (this.value.info) this.change({ dismissed: true });
  }
}
