import type { ComponentChildren, ComponentType } from 'preact';
import { Archive, Database, type LucideProps, SlidersHorizontal, Upload } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import { bridge, errorText, invoke, pickBundleFile } from '../bridge/bridge';
import { DASH, formatBytes, formatDate, formatListParts, formatNumber } from '../format/format';
import { cleanSiteText } from '../format/siteText';
import type { Tone } from '../format/tones';
import { type MessageId, t as tr } from '../i18n/catalogue';
import type { Language } from '../i18n/language';
import { useText } from '../i18n/useText';
import { downloadFile } from '../result/exportReport';
import type { HelpTarget } from '../shell/help';
import { HelpButton } from '../shell/HelpButton';
import { UpdateSection } from '../update/UpdateSection';
import {
  FIELD_LABELS,
  NUMBER_RANGES,
  SETTING_KEYS,
  type SaveStatus,
  type SettingKey,
  type SettingValues,
  bundleFileName,
  bundleStamp,
  changedKeys,
  confirmWordMatches,
  normaliseReportLanguage,
  saveErrorText,
  saveSettings,
} from './settingsModel';

interface StorageInfo {
  mode: string;
  dataDir: string;
  dbPath: string;
  backupDir: string;
  schemaVersion: number;
  dbBytes: number | null;
  auditCount: number;
}

export interface BundlePreview {
  bundleVersion: number;
  schemaVersion: number;
  exportedAt: string;
  incomingAudits: number;
  incomingSettings: number;
  sampleDomains: string[];
  currentAudits: number;
  currentSettings: number;
  currentSampleDomains: string[];
  currentDomainCount: number;
  currentNewest: string | null;
  currentOldest: string | null;
}

export interface ImportReport {
  importedAudits: number;
  replacedAudits: number;
  importedSettings: number;
  previousBackup: string | null;
  exportedAt: string;
  bundleVersion: number;
  schemaVersion: number;
}

// A line under an action: its tone, a heading and what follows it (a path, a reason).
interface ResultLine {
  tone: Tone;
  text: (lang: Language) => string;
  detail?: (lang: Language) => string;
  detailIsPath?: boolean;
}

type BundleAction = 'idle' | 'export' | 'preview' | 'import';

const EMPTY: SettingValues = { report_language: 'follow', auto_backup_count: '', crawl_max_pages: '' };

export function SettingsScreen() {
  const { lang, t } = useText();
  const [reload, setReload] = useState(0);
  const [storage, setStorage] = useState<StorageInfo | null>(null);
  const [storageError, setStorageError] = useState<unknown>(null);
  const [saved, setSaved] = useState<SettingValues>(EMPTY);
  const [edited, setEdited] = useState<SettingValues>(EMPTY);
  const [readErrors, setReadErrors] = useState<{ key: SettingKey; error: unknown }[]>([]);
  const [saving, setSaving] = useState(false);
  const [saveStatus, setSaveStatus] = useState<SaveStatus | null>(null);
  const [backupRunning, setBackupRunning] = useState(false);
  const [backupLine, setBackupLine] = useState<ResultLine | null>(null);
  const [action, setAction] = useState<BundleAction>('idle');
  const [bundleLine, setBundleLine] = useState<ResultLine | null>(null);
  const [pending, setPending] = useState<{ path: string; preview: BundlePreview } | null>(null);
  const [typed, setTyped] = useState('');
  const [report, setReport] = useState<ImportReport | null>(null);

  useEffect(() => {
    let live = true;
    setStorage(null);
    setStorageError(null);
    invoke('storage_info', {}).then(
      (info) => live && setStorage(info as StorageInfo),
      (error) => live && setStorageError(error),
    );
    void Promise.all(
      SETTING_KEYS.map(async (key) => {
        try {
          const value = (await invoke('get_setting_value', { key })) as string | null;
          return { key, value, error: null as unknown };
        } catch (error) {
          return { key, value: null, error };
        }
      }),
    ).then((answers) => {
      if (!live) return;
      const values = { ...EMPTY };
      for (const a of answers) {
        values[a.key] = a.key === 'report_language' ? normaliseReportLanguage(a.value) : (a.value ?? '');
      }
      setSaved(values);
      setEdited(values);
      setReadErrors(answers.filter((a) => a.error !== null).map((a) => ({ key: a.key, error: a.error })));
    });
    return () => {
      live = false;
    };
  }, [reload]);

  const dirty = changedKeys(edited, saved).length > 0;
  const bundleBusy = action !== 'idle' || backupRunning;

  async function save() {
    if (!dirty || saving) return;
    setSaving(true);
    const outcome = await saveSettings(edited, saved);
    setSaved(outcome.saved);
    setEdited(outcome.edited);
    setSaveStatus(outcome.status);
    setSaving(false);
  }

  async function backupNow() {
    if (bundleBusy) return;
    setBackupRunning(true);
    try {
      const path = (await invoke('save_auto_backup', {})) as string | null;
      setBackupLine(
        path === null
          ? { tone: 'neutral', text: (l) => tr(l, 'settingsBackupNothing') }
          : { tone: 'good', text: (l) => tr(l, 'settingsBackupDone'), detail: () => path, detailIsPath: true },
      );
    } catch (error) {
      setBackupLine({ tone: 'bad', text: (l) => tr(l, 'settingsBackupFailed'), detail: (l) => errorText(error, l) });
    } finally {
      setBackupRunning(false);
    }
  }

  async function saveCopy() {
    if (bundleBusy) return;
    setAction('export');
    try {
      const text = String(await invoke('export_all', {}));
      const name = bundleFileName(bundleStamp(text));
      let where: string | null;
      if (bridge().saveMode === 'download') {
        downloadFile({ filename: name, mimeType: 'application/json', contents: text });
        where = name;
      } else {
        const path = await invoke('save_text_report', { suggestedName: name, content: text, format: 'json' });
        where = typeof path === 'string' ? path : null;
      }
      // No path: the save dialog was cancelled, which needs no line.
      if (where !== null) {
        const shown = where;
        setBundleLine({ tone: 'good', text: (l) => tr(l, 'settingsBundleSaved'), detail: () => shown, detailIsPath: true });
      }
    } catch (error) {
      setBundleLine({ tone: 'bad', text: (l) => tr(l, 'settingsBundleSaveFailed'), detail: (l) => errorText(error, l) });
    } finally {
      setAction('idle');
    }
  }

  // Called straight from the click: a browser opens its file chooser only inside one.
  async function restore() {
    if (bundleBusy) return;
    setBundleLine(null);
    setPending(null);
    setReport(null);
    setTyped('');
    setAction('preview');
    try {
      let picked;
      try {
        picked = await pickBundleFile();
      } catch (error) {
        setBundleLine({ tone: 'bad', text: (l) => tr(l, 'settingsBundleOpenFailed'), detail: (l) => errorText(error, l) });
        return;
      }
      if (picked === null) return;
      try {
        const preview = (await invoke('preview_import_file', { path: picked.path })) as BundlePreview;
        setPending({ path: picked.path, preview });
      } catch (error) {
        setBundleLine({ tone: 'bad', text: (l) => tr(l, 'settingsBundleRejected'), detail: (l) => errorText(error, l) });
      }
    } finally {
      setAction('idle');
    }
  }

  async function confirmRestore() {
    if (!pending || action !== 'idle' || !confirmWordMatches(typed, lang)) return;
    setAction('import');
    try {
      const result = (await invoke('import_all_file', { path: pending.path })) as ImportReport;
      setPending(null);
      setTyped('');
      setReport(result);
      setBundleLine(null);
      setReload((n) => n + 1);
    } catch (error) {
      setBundleLine({ tone: 'bad', text: (l) => tr(l, 'settingsBundleImportFailed'), detail: (l) => errorText(error, l) });
    } finally {
      setAction('idle');
    }
  }

  const canConfirm = pending !== null && action === 'idle' && confirmWordMatches(typed, lang);

  return (
    <div class="settings-screen">
      <header class="screen-head">
        <h1>{t('settingsTitle')}</h1>
        <p class="hint">{t('settingsSubtitle')}</p>
      </header>
      {readErrors.length > 0 && (
        <div class="card tone-border-bad read-errors" role="alert" data-testid="settings-read-errors">
          <p>{t('settingsReadFailed')}</p>
          <ul>
            {readErrors.map((e) => (
              <li key={e.key}>
                <bdi dir="ltr" class="mono">
                  {e.key}
                </bdi>{' '}
                — <bdi>{errorText(e.error, lang)}</bdi>
              </li>
            ))}
          </ul>
        </div>
      )}

      <Section id="storage" icon={Database} title="settingsStorageTitle" help={{ page: 'settings', section: 'data' }}>
        {storageError !== null ? (
          <p class="tone-text-bad" data-testid="storage-failed">
            {t('settingsStorageFailed')} — <bdi>{errorText(storageError, lang)}</bdi>
          </p>
        ) : storage === null ? (
          <p class="empty" role="status">
            {t('commonWorking')}
          </p>
        ) : (
          <dl class="rows" data-testid="storage-facts">
            <Row label="settingsRunMode">
              <span data-testid="run-mode">
                {t(storage.mode === 'portable' ? 'settingsModePortable' : 'settingsModeInstalled')}
              </span>
              <Path text={storage.dataDir} />
              <span class="hint">{t('settingsModeHint')}</span>
            </Row>
            <Row label="settingsDbFile">
              <Path text={storage.dbPath} />
            </Row>
            <Row label="settingsDataDir">
              <Path text={storage.dataDir} />
            </Row>
            <Row label="settingsBackupDir">
              <Path text={storage.backupDir} />
            </Row>
            <Row label="settingsDbSize">{formatBytes(storage.dbBytes, lang) ?? DASH}</Row>
            <Row label="settingsAuditCount">
              <span data-testid="audit-count">{formatNumber(storage.auditCount, lang) ?? DASH}</span>
            </Row>
            <Row label="settingsSchemaVersion">{formatNumber(storage.schemaVersion, lang) ?? DASH}</Row>
          </dl>
        )}
      </Section>

      <Section id="prefs" icon={SlidersHorizontal} title="settingsPreferencesTitle" help={{ page: 'settings', section: 'prefs' }}>
        <div class="fields">
          <div class="field">
            <label class="field-label" for="setting-report_language">
              {t('settingsReportLanguage')}
            </label>
            <select
              id="setting-report_language"
              class="field-input"
              aria-describedby="hint-report_language"
              value={edited.report_language}
              onChange={(e) => setEdited({ ...edited, report_language: e.currentTarget.value })}
            >
              <option value="follow">{t('settingsFollow')}</option>
              <option value="ar">{t('settingsArabic')}</option>
              <option value="en">{t('settingsEnglish')}</option>
            </select>
            <p class="hint" id="hint-report_language">
              {t('settingsReportLanguageHint')}
            </p>
          </div>
          {(['auto_backup_count', 'crawl_max_pages'] as const).map((key) => {
            const range = NUMBER_RANGES[key];
            return (
              <div class="field" key={key}>
                <label class="field-label" for={`setting-${key}`}>
                  {t(FIELD_LABELS[key])}
                </label>
                <input
                  id={`setting-${key}`}
                  class="field-input"
                  type="text"
                  inputMode="numeric"
                  dir="ltr"
                  autocomplete="off"
                  placeholder={String(range.fallback)}
                  aria-describedby={`hint-${key}`}
                  value={edited[key]}
                  onInput={(e) => setEdited({ ...edited, [key]: e.currentTarget.value })}
                />
                <p class="hint" id={`hint-${key}`}>
                  {t(key === 'auto_backup_count' ? 'settingsKeepHint' : 'settingsMaxPagesHint')} (
                  <bdi dir="ltr">
                    {formatNumber(range.min, lang)}–{formatNumber(range.max, lang)}
                  </bdi>
                  {lang === 'ar' ? '، ' : ', '}
                  {t('settingsDefault')} {formatNumber(range.fallback, lang)})
                </p>
              </div>
            );
          })}
        </div>
        <div class="actions">
          <button
            type="button"
            class="btn btn-primary"
            data-testid="settings-save"
            aria-disabled={!dirty || saving}
            onClick={() => void save()}
          >
            {saving ? t('commonWorking') : t('settingsSave')}
          </button>
          {saveStatus && (
            <p
              class={`status-line tone-${saveStatus.kind === 'partial' ? 'warn' : 'good'}`}
              role="status"
              data-testid="settings-status"
            >
              {saveStatus.kind === 'saved'
                ? t('settingsSaved')
                : saveStatus.kind === 'unchanged'
                  ? t('settingsNoChange')
                  : `${t('settingsPartial')} — ${saveStatus.errors
                      .map((e) => saveErrorText(e, lang, errorText))
                      .join(' · ')}`}
            </p>
          )}
        </div>
      </Section>

      <Section id="autobackup" icon={Archive} title="settingsBackupTitle" help={{ page: 'settings', section: 'autobackup' }}>
        <p>{t('settingsBackupBody')}</p>
        <div class="actions">
          <button
            type="button"
            class="btn"
            data-testid="backup-now"
            aria-disabled={bundleBusy}
            onClick={() => void backupNow()}
          >
            {backupRunning ? t('settingsBackupRunning') : t('settingsBackupNow')}
          </button>
        </div>
        {backupLine && <Line line={backupLine} testid="backup-line" />}
        <p class="hint">{t('settingsBackupRestoreNote')}</p>
      </Section>

      <Section id="backup" icon={Upload} title="settingsBundleTitle" help={{ page: 'settings', section: 'backup' }}>
        <p>{t('settingsBundleBody')}</p>
        <div class="actions">
          <button
            type="button"
            class="btn"
            data-testid="bundle-save"
            aria-disabled={bundleBusy}
            onClick={() => void saveCopy()}
          >
            {action === 'export' ? t('commonWorking') : t('settingsBundleSave')}
          </button>
          <button
            type="button"
            class="btn"
            data-testid="bundle-restore"
            aria-disabled={bundleBusy}
            onClick={() => void restore()}
          >
            {action === 'preview' ? t('commonWorking') : t('settingsBundleRestore')}
          </button>
        </div>
        {bundleLine && <Line line={bundleLine} testid="bundle-line" />}
        {pending && (
          <section class="panel tone-panel-warn" aria-labelledby="restore-preview-title" data-testid="restore-panel">
            <h3 id="restore-preview-title">{t('settingsBundlePreviewTitle')}</h3>
            <p>{t('settingsBundlePreviewBody')}</p>
            <p>
              {t('settingsBundleFile')}: <Path text={pending.path} />
            </p>
            <PreviewRows preview={pending.preview} />
            <div class="confirm-word">
              <label for="restore-word" class="field-label">
                {t('settingsBundleConfirmPrompt')} «<span data-testid="confirm-word">{t('settingsBundleConfirmWord')}</span>»
              </label>
              <input
                id="restore-word"
                class="field-input"
                type="text"
                autocomplete="off"
                spellcheck={false}
                value={typed}
                onInput={(e) => setTyped(e.currentTarget.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') void confirmRestore();
                }}
              />
            </div>
            <div class="actions">
              <button
                type="button"
                class="btn btn-danger"
                data-testid="restore-confirm"
                aria-disabled={!canConfirm}
                onClick={() => void confirmRestore()}
              >
                {action === 'import' ? t('commonWorking') : t('settingsBundleConfirm')}
              </button>
              <button
                type="button"
                class="btn"
                data-testid="restore-cancel"
                aria-disabled={action === 'import'}
                onClick={() => {
                  if (action === 'import') return;
                  setPending(null);
                  setTyped('');
                }}
              >
                {t('settingsBundleCancel')}
              </button>
            </div>
          </section>
        )}
        {report && <ReportBox report={report} />}
      </Section>
      <UpdateSection />
    </div>
  );
}

function Section(props: {
  id: string;
  icon: ComponentType<LucideProps>;
  title: MessageId;
  help: HelpTarget;
  children: ComponentChildren;
}) {
  const { t } = useText();
  return (
    <section class="card settings-section" aria-labelledby={`settings-${props.id}-title`} data-section={props.id}>
      <div class="section-head">
        <props.icon size={20} aria-hidden="true" />
        <h2 id={`settings-${props.id}-title`}>{t(props.title)}</h2>
        <HelpButton target={props.help} />
      </div>
      {props.children}
    </section>
  );
}

function Row(props: { label: MessageId; children: ComponentChildren }) {
  const { t } = useText();
  return (
    <div>
      <dt>{t(props.label)}</dt>
      <dd>{props.children}</dd>
    </div>
  );
}

function Path(props: { text: string }) {
  return props.text === '' ? (
    <span>{DASH}</span>
  ) : (
    <bdi dir="ltr" class="path">
      {props.text}
    </bdi>
  );
}

function Line(props: { line: ResultLine; testid: string }) {
  const { lang } = useText();
  const { line } = props;
  return (
    <div class={`status-line tone-${line.tone}`} role="status" data-testid={props.testid}>
      <p>{line.text(lang)}</p>
      {line.detail && (line.detailIsPath ? <Path text={line.detail(lang)} /> : <p><bdi>{line.detail(lang)}</bdi></p>)}
    </div>
  );
}

function PreviewRows(props: { preview: BundlePreview }) {
  const { lang } = useText();
  const p = props.preview;
  // Each domain is its own left-to-right island inside the list of the interface language.
  const domains = (list: string[]) => (
    <span>
      {formatListParts(list.map((d) => cleanSiteText(d)), lang).map((part, i) =>
        part.type === 'element' ? (
          <bdi key={i} dir="ltr">
            {part.value}
          </bdi>
        ) : (
          part.value
        ),
      )}
    </span>
  );
  const date = (text: string) => <bdi>{formatDate(text, lang) ?? text}</bdi>;
  return (
    <dl class="rows preview-rows" data-testid="restore-preview">
      <Row label="settingsIncomingAudits">
        <span data-key="incomingAudits">{formatNumber(p.incomingAudits, lang)}</span>
      </Row>
      <Row label="settingsIncomingSettings">
        <span data-key="incomingSettings">{formatNumber(p.incomingSettings, lang)}</span>
      </Row>
      <WarnRow label="settingsCurrentAudits">
        <span data-key="currentAudits">{formatNumber(p.currentAudits, lang)}</span>
      </WarnRow>
      <WarnRow label="settingsCurrentSettings">
        <span data-key="currentSettings">{formatNumber(p.currentSettings, lang)}</span>
      </WarnRow>
      {p.currentDomainCount > 0 && (
        <WarnRow label="settingsCurrentDomainCount">{formatNumber(p.currentDomainCount, lang)}</WarnRow>
      )}
      {p.currentSampleDomains.length > 0 && (
        <WarnRow label="settingsCurrentSampleDomains">{domains(p.currentSampleDomains)}</WarnRow>
      )}
      {p.currentNewest !== null && <WarnRow label="settingsCurrentNewest">{date(p.currentNewest)}</WarnRow>}
      {p.currentOldest !== null && <WarnRow label="settingsCurrentOldest">{date(p.currentOldest)}</WarnRow>}
      <Row label="settingsExportedAt">{date(p.exportedAt)}</Row>
      {p.sampleDomains.length > 0 && <Row label="settingsSampleDomains">{domains(p.sampleDomains)}</Row>}
    </dl>
  );
}

function WarnRow(props: { label: MessageId; children: ComponentChildren }) {
  const { t } = useText();
  return (
    <div class="row-warn">
      <dt>{t(props.label)}</dt>
      <dd class="tone-text-warn">{props.children}</dd>
    </div>
  );
}

function ReportBox(props: { report: ImportReport }) {
  const { lang, t } = useText();
  const r = props.report;
  return (
    <section class="panel tone-panel-good" aria-labelledby="restore-report-title" data-testid="restore-report">
      <h3 id="restore-report-title">{t('settingsBundleRestored')}</h3>
      <dl class="rows">
        <Row label="settingsImportedAudits">
          <span data-key="importedAudits">{formatNumber(r.importedAudits, lang)}</span>
        </Row>
        <Row label="settingsReplacedAudits">
          <span data-key="replacedAudits">{formatNumber(r.replacedAudits, lang)}</span>
        </Row>
        <Row label="settingsImportedSettings">
          <span data-key="importedSettings">{formatNumber(r.importedSettings, lang)}</span>
        </Row>
      </dl>
      {r.previousBackup !== null ? (
        <p>
          {t('settingsPreviousBackup')}: <Path text={r.previousBackup} />
        </p>
      ) : (
        <p>{t('settingsNoPreviousBackup')}</p>
      )}
    </section>
  );
}
