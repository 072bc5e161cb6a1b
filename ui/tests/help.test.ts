import { beforeEach, describe, expect, it } from 'vitest';
import { setBridge } from '../src/bridge/bridge';
import { TestBridge } from '../src/bridge/double';
import { helpBusy, openHelp } from '../src/shell/help';
import { notices } from '../src/shell/notices';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const helpNotice = () => notices.store.get().find((n) => n.channel === 'help');

describe('help button', () => {
  let bridge: TestBridge;
  beforeEach(() => {
    bridge = new TestBridge();
    setBridge(bridge);
    notices.clearChannel('help');
  });

  it('sends one request at a time and shows the opened address', async () => {
    const answer = deferred<string>();
    bridge.handle('open_help', () => answer.promise);
    const first = openHelp({ page: 'pillars', section: 'grid' }, 'ar');
    expect(helpBusy.get()).toBe(true);
    await openHelp({ page: 'audit' }, 'ar');
    expect(bridge.callsOf('open_help')).toEqual([{ page: 'pillars', section: 'grid', lang: 'ar' }]);
    answer.resolve('file:///tmp/help/pillars.html#grid');
    await first;
    expect(helpBusy.get()).toBe(false);
    const notice = helpNotice()!;
    expect(notice.tone).toBe('good');
    expect(notice.title('en')).toBe('Opened in your system browser');
    expect(notice.detail!('ar')).toBe('file:///tmp/help/pillars.html#grid');
  });

  it('sends an empty section when none is named and shows a failure in the interface language', async () => {
    bridge.handle('open_help', () => {
      throw new Error('تعذّر إنشاء مجلد المساعدة /x: denied');
    });
    await openHelp({ page: 'index' }, 'en');
    expect(bridge.callsOf('open_help')).toEqual([{ page: 'index', section: '', lang: 'en' }]);
    const notice = helpNotice()!;
    expect(notice.tone).toBe('bad');
    expect(notice.title('ar')).toBe('تعذّر فتح صفحة المساعدة');
    expect(notice.detail!('en')).toBe(
      'The page could not be opened in your browser. Open your browser and try again.',
    );
    expect(notice.detail!('ar')).toBe(
      'تعذّر فتح الصفحة في متصفّحك. افتح المتصفّح ثم أعد المحاولة. (تعذّر إنشاء مجلد المساعدة /x: denied)',
    );
    expect(helpBusy.get()).toBe(false);
  });
});
