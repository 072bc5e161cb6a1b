import { beforeEach, describe, expect, it } from 'vitest';
import { setBridge } from '../src/bridge/bridge';
import { TestBridge } from '../src/bridge/double';
import { type RenderedReport, exportReport } from '../src/result/exportReport';
import { notices } from '../src/shell/notices';
import { sampleResult } from './fixtures';

const rendered = (language: string, format: string): RenderedReport => ({
  filename: `qaymora-report-demo.qaymora.test-20261214-${language}.${format}`,
  mimeType: 'text/markdown',
  contents: `contents in ${language}`,
});
const exportNotice = () => notices.store.get().find((n) => n.channel === 'export');

describe('exporting a report', () => {
  let bridge: TestBridge;
  let setting: () => unknown;
  beforeEach(() => {
    setting = () => 'follow';
    bridge = new TestBridge({
      get_setting_value: () => setting(),
      render_report: (args) => rendered(String(args.language), String(args.format)),
      save_text_report: () => '/home/u/qaymora-report.md',
    });
    setBridge(bridge);
    notices.clearChannel('export');
  });

  it.each([
    ['follow', 'ar', 'ar'],
    ['follow', 'en', 'en'],
    ['ar', 'en', 'ar'],
    ['en', 'ar', 'en'],
    ['klingon', 'en', 'en'],
    [null, 'ar', 'ar'],
  ])('setting %j with an interface in %s renders in %s', async (value, ui, expected) => {
    setting = () => value;
    const downloads: RenderedReport[] = [];
    const outcome = await exportReport(sampleResult(), 'markdown', ui as 'ar' | 'en', (r) => downloads.push(r));
    expect(outcome.languageFallback).toBe(false);
    const [args] = bridge.callsOf('render_report');
    expect(args.language).toBe(expected);
    expect(args.format).toBe('markdown');
    expect(JSON.parse(args.result as string)).toEqual(sampleResult());
    expect(downloads).toEqual([rendered(expected, 'markdown')]);
    expect(exportNotice()!.title('en')).toBe('Report saved');
    expect(exportNotice()!.detail!('en')).toBe(rendered(expected, 'markdown').filename);
  });

  it('uses the interface language when the setting cannot be read, and says so', async () => {
    setting = () => {
      throw new Error('database is locked');
    };
    const outcome = await exportReport(sampleResult(), 'sarif', 'en', () => {});
    expect(outcome.languageFallback).toBe(true);
    expect(bridge.callsOf('render_report')[0].language).toBe('en');
    expect(exportNotice()!.tone).toBe('good');
  });

  it('goes through the save dialog on the desktop; a cancelled dialog shows no notice', async () => {
    const desktop = new TestBridge(
      {
        get_setting_value: () => 'en',
        render_report: (args) => rendered(String(args.language), String(args.format)),
        save_text_report: () => null,
      },
      'dialog',
    );
    setBridge(desktop);
    await exportReport(sampleResult(), 'html', 'ar', () => {
      throw new Error('no download on the desktop');
    });
    expect(desktop.callsOf('save_text_report')).toEqual([
      { suggestedName: rendered('en', 'html').filename, content: 'contents in en', format: 'html' },
    ]);
    expect(exportNotice()).toBeUndefined();
    desktop.handle('save_text_report', () => '/home/u/r.html');
    await exportReport(sampleResult(), 'html', 'ar');
    expect(exportNotice()!.detail!('ar')).toBe('/home/u/r.html');
  });

  it('shows a rendering failure with the command error in the interface language', async () => {
    bridge.handle('render_report', () => {
      throw new Error('صيغة التقرير «pdf» غير معروفة');
    });
    await exportReport(sampleResult(), 'json', 'ar', () => {});
    const notice = exportNotice()!;
    expect(notice.tone).toBe('bad');
    expect(notice.title('ar')).toBe('تعذّر حفظ التقرير');
    expect(notice.detail!('ar')).toBe(
      'تعذّر إعداد التقرير أو حفظه. أعد المحاولة أو اختر مجلداً آخر. (صيغة التقرير «pdf» غير معروفة)',
    );
    expect(notice.detail!('en')).toBe('The report could not be made or saved. Try again, or choose another folder.');
  });
});
