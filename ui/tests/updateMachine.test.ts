import { describe, expect, it } from 'vitest';
import {
  AUTO_RECHECK_SPACING_MS,
  BACKUP_FAILED,
  type Offer,
  type ProgressEvent,
  UpdateMachine,
  type UpdatePlatform,
  badgeOf,
  cleanNotes,
  closable,
  percentOf,
} from '../src/update/updateMachine';

const OFFER: Offer = {
  version: '1.5.0',
  currentVersion: '1.4.0',
  notes: 'Fixes',
  date: '2027-02-01',
  downloadPage: 'https://example.com/download',
  handle: 'h1',
};

// A platform whose answers the test controls: each check waits for the test to settle it.
function fakePlatform(overrides: Partial<UpdatePlatform> = {}) {
  const calls = { check: 0, install: 0, backup: 0 };
  let clock = 0;
  const pending: Array<{ resolve: (o: Offer | null) => void; reject: (e: unknown) => void }> = [];
  const platform: UpdatePlatform = {
    check: () => {
      calls.check += 1;
      return new Promise((resolve, reject) => pending.push({ resolve, reject }));
    },
    install: async () => {
      calls.install += 1;
    },
    backup: async () => {
      calls.backup += 1;
      return '/backups/b.json';
    },
    runMode: async () => 'installed',
    now: () => clock,
    describe: (error) => ({ ar: String(error), en: String(error) }),
    ...overrides,
  };
  return {
    platform,
    calls,
    advance: (ms: number) => (clock += ms),
    settle: async (answer: Offer | null | Error) => {
      const next = pending.shift()!;
      if (answer instanceof Error) next.reject(answer);
      else next.resolve(answer);
      await new Promise((r) => setTimeout(r, 0));
    },
  };
}

describe('percentages', () => {
  it.each([
    [{ received: 0, total: null }, null],
    [{ received: 150, total: null }, null],
    [{ received: 1200, total: 1000 }, null],
    [{ received: 10, total: 0 }, null],
    [{ received: 10, total: -5 }, null],
    [{ received: 999, total: 1000 }, 99],
    [{ received: 1000, total: 1000 }, 100],
    [{ received: 1, total: 3 }, 33],
  ])('%j gives %s', (progress, expected) => {
    expect(percentOf(progress)).toBe(expected);
  });

  it('counts chunks after a Started without a length: 150 received, no percentage', async () => {
    const events: ProgressEvent[] = [
      { event: 'Started' },
      { event: 'Progress', chunkLength: 100 },
      { event: 'Progress', chunkLength: 50 },
      { event: 'Progress', chunkLength: -7 },
      { event: 'Progress', chunkLength: Number.NaN },
    ];
    const f = fakePlatform({
      install: async (_h, onEvent) => events.forEach(onEvent),
    });
    const m = new UpdateMachine(f.platform);
    const check = m.checkNow(true);
    await f.settle(OFFER);
    await check;
    await m.install();
    expect(m.state.progress).toEqual({ received: 150, total: null });
    expect(m.percent).toBeNull();
  });

  it('a total of 1000 with 1200 received shows no percentage; Finished means installing', async () => {
    const seen: Array<[string, number | null]> = [];
    const f = fakePlatform({
      install: async (_h, onEvent) => {
        onEvent({ event: 'Started', contentLength: 1000 });
        onEvent({ event: 'Progress', chunkLength: 600 });
        seen.push([m.state.phase, m.percent]);
        onEvent({ event: 'Progress', chunkLength: 600 });
        seen.push([m.state.phase, m.percent]);
        onEvent({ event: 'Finished' });
        seen.push([m.state.phase, m.percent]);
      },
    });
    const m = new UpdateMachine(f.platform);
    const check = m.checkNow(true);
    await f.settle(OFFER);
    await check;
    await m.install();
    expect(seen).toEqual([
      ['downloading', 60],
      ['downloading', null],
      ['installing', null],
    ]);
    expect(closable({ ...m.state, phase: 'downloading' })).toBe(false);
    expect(closable({ ...m.state, phase: 'installing' })).toBe(false);
    expect(closable({ ...m.state, phase: 'installFailed' })).toBe(true);
  });
});

describe('checks', () => {
  it('a user check while the launch check runs shows checking, then that result', async () => {
    const f = fakePlatform();
    const m = new UpdateMachine(f.platform);
    const launch = m.checkNow(false);
    expect(m.state.phase).toBe('idle');
    const user = m.checkNow(true);
    expect(m.state.phase).toBe('checking');
    expect(f.calls.check).toBe(1);
    await f.settle(null);
    await Promise.all([launch, user]);
    expect(m.state.phase).toBe('current');
    expect(f.calls.check).toBe(1);
  });

  it('the launch check runs once; a silent failure shows nothing, a user failure shows it', async () => {
    const f = fakePlatform();
    const m = new UpdateMachine(f.platform);
    const first = m.checkNow(false);
    await f.settle(new Error('offline'));
    await first;
    expect(m.state.phase).toBe('idle');
    expect(m.state.reason).toBeNull();
    await m.checkNow(false);
    expect(f.calls.check).toBe(1);
    const user = m.checkNow(true);
    await f.settle(new Error('offline'));
    await user;
    expect(m.state.phase).toBe('checkFailed');
    expect(m.state.reason).toEqual({ ar: 'Error: offline', en: 'Error: offline' });
  });

  it('a silent check finding nothing leaves the phase, unless an offer was held', async () => {
    const f = fakePlatform();
    const m = new UpdateMachine(f.platform);
    const launch = m.checkNow(false);
    await f.settle(null);
    await launch;
    expect(m.state.phase).toBe('idle');
    const user = m.checkNow(true);
    await f.settle(OFFER);
    await user;
    expect(m.state.phase).toBe('available');
    expect(badgeOf(m.state)).toBe('available');
  });

  it('after one successful silent check, focus does not check again', async () => {
    const f = fakePlatform();
    const m = new UpdateMachine(f.platform);
    const launch = m.checkNow(false);
    await f.settle(null);
    await launch;
    f.advance(AUTO_RECHECK_SPACING_MS * 10);
    await m.autoRecheck();
    expect(f.calls.check).toBe(1);
  });

  it('re-checks: spaced by 15 minutes, at most three; a user check still runs', async () => {
    const f = fakePlatform();
    const m = new UpdateMachine(f.platform);
    const launch = m.checkNow(false);
    await f.settle(new Error('down'));
    await launch;
    f.advance(AUTO_RECHECK_SPACING_MS - 1);
    await m.autoRecheck();
    expect(f.calls.check).toBe(1); // too soon
    for (let i = 0; i < 3; i += 1) {
      f.advance(AUTO_RECHECK_SPACING_MS);
      const again = m.autoRecheck();
      expect(f.calls.check).toBe(2 + i);
      // A second trigger while one runs does nothing.
      await m.autoRecheck();
      expect(f.calls.check).toBe(2 + i);
      await f.settle(new Error('down'));
      await again;
    }
    f.advance(AUTO_RECHECK_SPACING_MS);
    await m.autoRecheck();
    expect(f.calls.check).toBe(4);
    expect(m.state.phase).toBe('idle');
    const user = m.checkNow(true);
    expect(f.calls.check).toBe(5);
    await f.settle(OFFER);
    await user;
    expect(m.state.phase).toBe('available');
  });
});

describe('install, later and routes', () => {
  async function offered(overrides: Partial<UpdatePlatform> = {}) {
    const f = fakePlatform(overrides);
    const m = new UpdateMachine(f.platform);
    const check = m.checkNow(true);
    await f.settle(OFFER);
    await check;
    return { f, m };
  }

  it('a failed backup stops the install before any download', async () => {
    const { f, m } = await offered({
      backup: async () => {
        throw new Error('disk full');
      },
    });
    await m.install();
    expect(m.state.phase).toBe('installFailed');
    expect(m.state.reason).toEqual(BACKUP_FAILED);
    expect(f.calls.install).toBe(0);
    expect(m.state.busy).toBe(false);
    expect(badgeOf(m.state)).toBe('failed');
  });

  it('nothing to back up counts as success; an install error is the reason', async () => {
    let installs = 0;
    const { m } = await offered({
      backup: async () => null,
      install: async () => {
        installs += 1;
        throw new Error('signature');
      },
    });
    await m.install();
    expect(installs).toBe(1);
    expect(m.state.phase).toBe('installFailed');
    expect(m.state.reason?.en).toBe('Error: signature');
  });

  it.each([
    ['portable', 'portable'],
    ['installed', 'in-app'],
    ['other', 'unknown'],
  ])('run mode %s is route %s; only in-app installs', async (mode, route) => {
    const { f, m } = await offered({ runMode: async () => mode });
    expect(m.state.route).toBe(route);
    await m.install();
    expect(f.calls.install).toBe(route === 'in-app' ? 1 : 0);
  });

  it('an unreadable run mode is route unknown', async () => {
    const { m } = await offered({
      runMode: async () => {
        throw new Error('no');
      },
    });
    expect(m.state.route).toBe('unknown');
  });

  it('Later hides the badge for this run only', async () => {
    const { m } = await offered();
    m.later();
    expect(badgeOf(m.state)).toBeNull();
    const { m: relaunched } = await offered();
    expect(badgeOf(relaunched.state)).toBe('available');
  });
});

describe('release notes', () => {
  it('are plain lines', () => {
    expect(
      cleanNotes('\r\n\r\n  First\u200F line \r\nsecond\u0007\tend\rthird\u00AD\u202E!\n\n \n'),
    ).toEqual(['First line', 'second\tend', 'third!']);
    expect(cleanNotes('<b>bold</b>')).toEqual(['<b>bold</b>']);
    expect(cleanNotes('\n \n')).toEqual([]);
  });
});
