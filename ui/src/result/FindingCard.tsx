import { Fragment } from 'preact';
import { invoke } from '../bridge/bridge';
import { DASH, formatMetricValue, metricNote } from '../format/format';
import {
  InlineCode,
  InlineMarkdown,
  isEngineEvidenceText,
  splitBilingual,
} from '../format/inlineMarkdown';
import { cleanSiteText } from '../format/siteText';
import { severityClass, toneForStatus } from '../format/tones';
import { pick } from '../i18n/language';
import { useText } from '../i18n/useText';
import { CopyButton } from '../shell/CopyButton';
import { provenanceLabel, severityLabel, statusLabel } from './labels';
import type { Finding } from './model';
import { findingAnchor } from './ordering';

export function FindingCard(props: { finding: Finding }) {
  const f = props.finding;
  const { lang, t } = useText();
  const description = pick(f.description, lang);
  const recommendation = pick(f.recommendation, lang);
  return (
    <article
      class={`finding status-${f.status}`}
      data-rule={f.ruleId}
      id={findingAnchor(f)}
      tabIndex={-1}
    >
      <header class="finding-head">
        <h4>
          <InlineMarkdown text={pick(f.title, lang)} />
        </h4>
        <span class={`chip tone-${toneForStatus(f.status)}`}>{t(statusLabel(f.status))}</span>
        {/* A pass keeps its rule's severity, but muted: it is not a failure. */}
        <span
          class={`chip ${f.status === 'pass' ? 'sev-muted' : severityClass(f.severity)}`}
          data-severity={f.severity}
        >
          {t(severityLabel(f.severity))}
        </span>
      </header>
      {description && (
        <p class="finding-desc">
          <InlineMarkdown text={description} />
        </p>
      )}
      {recommendation && (
        <div class="finding-part">
          <p class="part-title">{t('findingRecommendation')}</p>
          <p>
            <InlineMarkdown text={recommendation} />
          </p>
        </div>
      )}
      {f.status === 'manual' && f.manualHint && (
        <div class="finding-part">
          <p class="part-title">{t('reportManualTitle')}</p>
          <p>
            <InlineMarkdown text={pick(f.manualHint, lang)} />
          </p>
        </div>
      )}
      {f.evidence.length > 0 && (
        <div class="finding-part">
          <p class="part-title">{t('findingEvidence')}</p>
          <dl class="evidence">
            {f.evidence.map((item, i) => (
              <div key={item.key ?? i}>
                <dt>{pick(item.label, lang)}</dt>
                <dd>
                  <EvidenceValue value={item.value} />
                </dd>
              </div>
            ))}
          </dl>
        </div>
      )}
      {f.metrics.length > 0 && (
        <div class="finding-part">
          <p class="part-title">{t('findingMetrics')}</p>
          <ul class="metrics">
            {f.metrics.map((m, i) => {
              const note = metricNote(m, lang);
              return (
                <li key={m.key ?? i}>
                  <span class="metric-label">
                    <InlineMarkdown text={pick(m.label, lang)} />
                  </span>
                  <bdi class="metric-value">{formatMetricValue(m, lang) ?? DASH}</bdi>
                  <span class={`badge prov-${m.provenance}`} title={note ?? undefined}>
                    {t(provenanceLabel(m.provenance))}
                    {note && <span class="sr-only"> — {note}</span>}
                  </span>
                </li>
              );
            })}
          </ul>
        </div>
      )}
      {f.fix && (
        <div class="finding-part fix">
          <div class="fix-head">
            <p class="part-title">{t('findingFix')}</p>
            <bdi dir="ltr" class="tag">
              {f.fix.lang}
            </bdi>
            <CopyButton label="copyFix" payload={() => pick(f.fix!.snippet, lang)} />
          </div>
          <pre class="code" dir="ltr" tabIndex={0}>
            <code>
              {pick(f.fix.snippet, lang)
                .split('\n')
                .map((line, i) => (
                  <CodeLine key={i} line={line} />
                ))}
            </code>
          </pre>
        </div>
      )}
      <footer class="finding-foot">
        {f.autoFixable && <span class="chip chip-plain">{t('findingAutoFixable')}</span>}
        {f.standardRef && (
          <span class="chip chip-plain">
            {t('findingStandardRef')}: <bdi dir="ltr">{f.standardRef}</bdi>
          </span>
        )}
        {f.location && (
          <span class="chip chip-plain">
            {t('findingLocation')}: <bdi dir="ltr">{cleanSiteText(pick(f.location, lang))}</bdi>
          </span>
        )}
        <CopyButton
          label="copyFinding"
          payload={async () =>
            String(
              await invoke('finding_markdown', { finding: JSON.stringify(f), language: lang }),
            )
          }
        />
      </footer>
    </article>
  );
}

// An evidence value: the engine's own sentence with its quoted values as code, or a value copied
// from the site, cleaned and shown as it came. A value in both languages keeps the screen's
// direction with each language isolated, so neither wraps into the middle of the other.
function EvidenceValue(props: { value: string }) {
  const { lang } = useText();
  const clean = cleanSiteText(props.value);
  const engine = isEngineEvidenceText(clean);
  const draw = (text: string) => (engine ? <InlineCode text={text} /> : text);
  const b = splitBilingual(clean);
  if (b === null) {
    return (
      <bdi dir="auto" class={engine ? 'ev-text' : undefined}>
        {draw(clean)}
      </bdi>
    );
  }
  return (
    <bdi dir={lang === 'ar' ? 'rtl' : 'ltr'} class={engine ? 'ev-text bi' : 'bi'}>
      {b.open}
      <bdi dir="auto">{draw(b.first)}</bdi> | <bdi dir="auto">{draw(b.second)}</bdi>
      {b.close}
    </bdi>
  );
}

const ARABIC = /[\u0600-\u06ff]/;
// Spaces, dashes, arrows, brackets and sentence punctuation at a run's edges belong to the
// Arabic sentence (its brackets mirror with it); the code run is what lies between.
const EDGE = '[ \\t\\u2010-\\u2015\\u2190-\\u21ff()\\[\\].,:;!?\\u00ab\\u00bb]';
const RUN = new RegExp(`^(${EDGE}*)(.*?)(${EDGE}*)$`, 's');

// One line of a fix snippet takes the direction of its first strong letter. In a line that
// starts in Arabic (a comment), every run without Arabic letters is code or a symbol and keeps
// its own left-to-right order, so "خطأ ← *:focus { outline: none; } */" reads as written.
function CodeLine(props: { line: string }) {
  const { line } = props;
  const firstStrong = /[A-Za-z\u00c0-\u024f\u0600-\u06ff]/.exec(line);
  if (!firstStrong || !ARABIC.test(firstStrong[0])) {
    return (
      <span class="code-line" dir="auto">
        {line}
      </span>
    );
  }
  const parts = line.split(/([^\u0600-\u06ff]+)/).filter((p) => p !== '');
  return (
    <span class="code-line" dir="rtl">
      {parts.map((part, i) => {
        if (ARABIC.test(part)) return part;
        const [, lead, run, trail] = RUN.exec(part) ?? ['', '', part, ''];
        if (run === '') return part;
        return (
          <Fragment key={i}>
            {lead}
            <bdi dir="ltr">{run}</bdi>
            {trail}
          </Fragment>
        );
      })}
    </span>
  );
}
