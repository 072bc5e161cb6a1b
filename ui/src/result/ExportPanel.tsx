import type { ComponentType } from 'preact';
import { Bot, Braces, FileCode, FileText, type LucideProps, ShieldCheck } from 'lucide-preact';
import { useState } from 'preact/hooks';
import type { MessageId } from '../i18n/catalogue';
import { useText } from '../i18n/useText';
import { HelpButton } from '../shell/HelpButton';
import { type FormatId, exportReport } from './exportReport';
import type { AuditResult } from './model';

const TILES: { id: FormatId; label: MessageId; hint: MessageId; icon: ComponentType<LucideProps> }[] = [
  { id: 'html', label: 'formatHtmlLabel', hint: 'formatHtmlHint', icon: FileCode },
  { id: 'markdown', label: 'formatMarkdownLabel', hint: 'formatMarkdownHint', icon: FileText },
  { id: 'json', label: 'formatJsonLabel', hint: 'formatJsonHint', icon: Braces },
  { id: 'sarif', label: 'formatSarifLabel', hint: 'formatSarifHint', icon: ShieldCheck },
  { id: 'agents', label: 'formatAgentsLabel', hint: 'formatAgentsHint', icon: Bot },
];

export function ExportPanel(props: { result: AuditResult }) {
  const { lang, t } = useText();
  const [running, setRunning] = useState<FormatId | null>(null);
  const [fallback, setFallback] = useState(false);

  async function run(format: FormatId) {
    if (running !== null) return;
    setRunning(format);
    setFallback(false);
    try {
      const outcome = await exportReport(props.result, format, lang);
      setFallback(outcome.languageFallback);
    } finally {
      setRunning(null);
    }
  }

  return (
    <section class="card export" aria-labelledby="export-title" data-testid="export-panel">
      <div class="section-head">
        <h2 id="export-title">{t('exportTitle')}</h2>
        <HelpButton target={{ page: 'report', section: 'export' }} />
      </div>
      <div class="tiles">
        {TILES.map((tile) => (
          <button
            key={tile.id}
            type="button"
            class="tile"
            data-format={tile.id}
            aria-disabled={running !== null}
            aria-busy={running === tile.id}
            onClick={() => run(tile.id)}
          >
            <tile.icon size={22} aria-hidden="true" />
            <span class="tile-label">{running === tile.id ? t('commonWorking') : t(tile.label)}</span>
            <span class="tile-hint">{t(tile.hint)}</span>
          </button>
        ))}
      </div>
      {fallback && <p class="export-fallback">{t('exportLanguageFallback')}</p>}
    </section>
  );
}
