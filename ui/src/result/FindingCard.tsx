import { invoke } from '../bridge/bridge';
import { DASH, formatMetricValue, metricNote } from '../format/format';
import { cleanSiteText } from '../format/siteText';
import { severityClass, toneForStatus } from '../format/tones';
import { pick } from '../i18n/language';
import { useText } from '../i18n/useText';
import { CopyButton } from '../shell/CopyButton';
import { provenanceLabel, severityLabel, statusLabel } from './labels';
import type { Finding } from './model';

export function FindingCard(props: { finding: Finding }) {
  const f = props.finding;
  const { lang, t } = useText();
  const description = pick(f.description, lang);
  const recommendation = pick(f.recommendation, lang);
  return (
    <article class="finding" data-rule={f.ruleId}>
      <header class="finding-head">
        <h4>{pick(f.title, lang)}</h4>
        <span class={`chip tone-${toneForStatus(f.status)}`}>{t(statusLabel(f.status))}</span>
        <span class={`chip ${severityClass(f.severity)}`}>{t(severityLabel(f.severity))}</span>
      </header>
      {description && <p>{description}</p>}
      {recommendation && (
        <div class="finding-part">
          <p class="part-title">{t('findingRecommendation')}</p>
          <p>{recommendation}</p>
        </div>
      )}
      {f.status === 'manual' && f.manualHint && (
        <div class="finding-part">
          <p class="part-title">{t('reportManualTitle')}</p>
          <p>{pick(f.manualHint, lang)}</p>
        </div>
      )}
      {f.evidence.length > 0 && (
        <div class="finding-part">
          <p class="part-title">{t('findingEvidence')}</p>
          <dl class="evidence">
            {f.evidence.map((item, i) => (
              <div key={i}>
                <dt>{pick(item.label, lang)}</dt>
                <dd>
                  <bdi dir="auto">{cleanSiteText(item.value)}</bdi>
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
                <li key={i}>
                  <span class="metric-label">{pick(m.label, lang)}</span>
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
                  <span key={i} class="code-line">
                    {line}
                  </span>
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
