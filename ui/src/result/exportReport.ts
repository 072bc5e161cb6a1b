// Exporting one result: the core renders the file in the report language; in a browser the file
// is a download, on the desktop it goes through the save dialog.
import { bridge, errorText, invoke } from '../bridge/bridge';
import { t } from '../i18n/catalogue';
import type { Language } from '../i18n/language';
import { notices } from '../shell/notices';
import type { AuditResult } from './model';

export const FORMAT_IDS = ['html', 'markdown', 'json', 'sarif', 'agents'] as const;
export type FormatId = (typeof FORMAT_IDS)[number];

export interface RenderedReport {
  filename: string;
  mimeType: string;
  contents: string;
}

// The saved setting: `follow` (or anything unknown) means the interface language.
export function resolveReportLanguage(setting: unknown, ui: Language): Language {
  return setting === 'ar' || setting === 'en' ? setting : ui;
}

export function downloadFile(report: RenderedReport, doc: Document = document): void {
  const blob = new Blob([report.contents], { type: `${report.mimeType};charset=utf-8` });
  const url = URL.createObjectURL(blob);
  const link = doc.createElement('a');
  link.href = url;
  link.download = report.filename;
  link.hidden = true;
  doc.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

export interface ExportOutcome {
  // The report language could not be read, so the interface language was used.
  languageFallback: boolean;
}

export async function exportReport(
  result: AuditResult,
  format: FormatId,
  ui: Language,
  download: (report: RenderedReport) => void = downloadFile,
): Promise<ExportOutcome> {
  let languageFallback = false;
  let setting: unknown = null;
  try {
    setting = await invoke('get_setting_value', { key: 'report_language' });
  } catch {
    languageFallback = true;
  }
  const language = languageFallback ? ui : resolveReportLanguage(setting, ui);
  try {
    const report = (await invoke('render_report', {
      result: JSON.stringify(result),
      language,
      format,
    })) as RenderedReport;
    let where: string | null;
    if (bridge().saveMode === 'download') {
      download(report);
      where = report.filename;
    } else {
      const path = await invoke('save_text_report', {
        suggestedName: report.filename,
        content: report.contents,
        format,
      });
      where = typeof path === 'string' ? path : null;
    }
    // No path: the user cancelled the save dialog, which needs no notice.
    if (where !== null) {
      notices.show('export', 'good', {
        title: (l) => t(l, 'exportSaved'),
        detail: () => where!,
        detailIsCode: true,
      });
    }
  } catch (error) {
    notices.show('export', 'bad', {
      title: (l) => t(l, 'exportFailed'),
      detail: (l) => errorText(error, l),
    });
  }
  return { languageFallback };
}
