import { DASH, formatDate, formatList, formatNumber, formatPercent, orDash } from '../format/format';
import { cleanSiteText } from '../format/siteText';
import { severityClass, toneForGrade, toneForStatus } from '../format/tones';
import { useText } from '../i18n/useText';
import { HelpButton } from '../shell/HelpButton';
import { ExportPanel } from './ExportPanel';
import { pillarName, severityLabel, statusLabel } from './labels';
import { type AuditResult, SEVERITIES, STATUSES } from './model';
import { PillarGrid } from './PillarGrid';
import { SourceCard } from './SourceCard';
import { CompletenessBadge, completenessTexts } from './completeness';

// One audit result, drawn from its body alone: no command is called while drawing.
export function ResultView(props: { result: AuditResult; savedAt?: string }) {
  const { result } = props;
  const { lang, t } = useText();
  const o = result.overall;
  const incomplete = completenessTexts(result.completeness?.code);
  // A partial score is drawn muted and dashed, so it never reads as a final one.
  const tone = incomplete ? 'neutral' : toneForGrade(o.grade);
  const coverage = Math.min(100, Math.max(0, o.coveragePercent ?? 0));
  return (
    <div class="result" data-testid="result-view">
      {props.savedAt !== undefined && (
        <p class="saved-line">
          {t('reportSavedAt')} <bdi>{formatDate(props.savedAt, lang) ?? props.savedAt}</bdi>
        </p>
      )}
      {result.source.verdict !== 'analyzable' && (
        <SourceCard source={result.source} heading="sourcePartialTitle" />
      )}
      <section class="card score-area" aria-label={t('reportOverallScore')}>
        {/* Inside the score's own section, so the sections keep their order. */}
        {incomplete && (
          <p class="completeness-banner" role="note" data-testid="completeness-banner">
            <CompletenessBadge code={result.completeness?.code} />
            <bdi>{t(incomplete.reason)}</bdi>
          </p>
        )}
        <div class="score-main">
          <ScoreRing score={o.score} tone={tone} partial={incomplete !== null} />
          <div class={`grade-tile tone-${tone}`}>
            <span class="grade-letter" data-testid="grade" dir="ltr">
              {o.grade ?? DASH}
            </span>
            <span class="grade-label">{t('reportGrade')}</span>
          </div>
          <div class="coverage">
            <p class="coverage-head">
              <span>{t('reportCoverage')}</span>
              <strong data-testid="coverage">{orDash(formatPercent(o.coveragePercent, lang))}</strong>
            </p>
            <div class="bar" aria-hidden="true">
              <span style={{ inlineSize: `${coverage}%` }} />
            </div>
            <p class="hint">{t('reportCoverageHint')}</p>
          </div>
        </div>
        <div class="chip-rows">
          <ul class="chips" aria-label={t('reportStatusCounts')}>
            {STATUSES.map((s) => (
              <li key={s} class={`chip tone-${toneForStatus(s)}`} data-status={s}>
                <span>{t(statusLabel(s))}</span>
                <strong>{formatNumber(o.statusCounts?.[s], lang) ?? DASH}</strong>
              </li>
            ))}
          </ul>
          <ul class="chips" aria-label={t('reportSeverityCounts')}>
            {SEVERITIES.map((s) => (
              <li key={s} class={`chip ${severityClass(s)}`} data-severity={s}>
                <span>{t(severityLabel(s))}</span>
                <strong>{formatNumber(o.severityCounts?.[s], lang) ?? DASH}</strong>
              </li>
            ))}
          </ul>
        </div>
        <dl class="facts">
          <div>
            <dt>{t('reportDomain')}</dt>
            <dd>
              <bdi dir="ltr">{result.domain ? cleanSiteText(result.domain) : DASH}</bdi>
            </dd>
          </div>
          <div>
            <dt>{t('reportFinalUrl')}</dt>
            <dd>
              <bdi dir="ltr" class="url">
                {result.url ? cleanSiteText(result.url) : DASH}
              </bdi>
            </dd>
          </div>
          <div>
            <dt>{t('reportAuditedAt')}</dt>
            <dd>
              <bdi>{result.auditedAt ? (formatDate(result.auditedAt, lang) ?? result.auditedAt) : DASH}</bdi>
            </dd>
          </div>
          <div>
            <dt>{t('reportEngineVersion')}</dt>
            <dd>
              <bdi dir="ltr">{result.engineVersion || DASH}</bdi>
            </dd>
          </div>
        </dl>
        {o.excludedPillars?.length > 0 && (
          <p class="excluded">
            {t('reportPillarsNotMeasured')}:{' '}
            {formatList(
              o.excludedPillars.map((id) => pillarName(id, lang)),
              lang,
            )}
          </p>
        )}
      </section>
      <ExportPanel result={result} />
      <section class="findings" aria-labelledby="findings-title">
        <div class="section-head">
          <h2 id="findings-title">{t('reportFindings')}</h2>
          <HelpButton target={{ page: 'pillars', section: 'grid' }} />
        </div>
        <PillarGrid
          pillars={result.pillars}
          crawlStop={
            result.completeness?.crawlStop === 'cancelled'
              ? 'crawl-cancelled'
              : result.completeness?.crawlStop === 'time-limit'
                ? 'crawl-time-limit'
                : null
          }
        />
      </section>
      {result.probeErrors?.length > 0 && (
        <section class="card probe-errors" aria-labelledby="probe-errors-title">
          <div class="section-head">
            <h2 id="probe-errors-title">
              {t('reportProbeErrors')}{' '}
              <span class="count">{formatNumber(result.probeErrors.length, lang)}</span>
            </h2>
            <HelpButton target={{ page: 'audit', section: 'outcome' }} />
          </div>
          <ul class="probe-error-list">
            {result.probeErrors.map((e, i) => (
              <li key={i}>
                <span class={`chip ${e.fatal ? 'tone-bad' : 'tone-warn'}`}>
                  {t(e.fatal ? 'reportProbeFatal' : 'reportProbeWarning')}
                </span>
                <bdi dir="ltr" class="mono">
                  {e.phase} / {e.kind}
                </bdi>
                <bdi dir="auto" class="probe-message">
                  {cleanSiteText(e.message)}
                </bdi>
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}

const RING_RADIUS = 52;
const RING_LENGTH = 2 * Math.PI * RING_RADIUS;

function ScoreRing(props: { score: number | null; tone: string; partial: boolean }) {
  const { lang, t } = useText();
  const filled = props.score === null ? 0 : Math.min(100, Math.max(0, props.score));
  return (
    <div class={props.partial ? 'ring-block ring-partial' : 'ring-block'} data-partial={props.partial ? 'true' : undefined}>
      <div class="ring">
        <svg viewBox="0 0 120 120" aria-hidden="true">
          <circle class="ring-track" cx="60" cy="60" r={RING_RADIUS} />
          {props.score !== null && (
            <circle
              class={`ring-fill stroke-${props.tone}`}
              cx="60"
              cy="60"
              r={RING_RADIUS}
              stroke-dasharray={`${(filled / 100) * RING_LENGTH} ${RING_LENGTH}`}
            />
          )}
        </svg>
        <div class="ring-text">
          <span class={`ring-score tone-text-${props.tone}`} data-testid="score">
            {formatNumber(props.score, lang) ?? DASH}
          </span>
          <span class="ring-label">
            {t('reportOverallScore')} · {formatNumber(100, lang)}
          </span>
        </div>
      </div>
      {props.partial && (
        <span class="badge badge-incomplete ring-partial-note" data-testid="score-partial">
          {t('reportCompletenessScoreNote')}
        </span>
      )}
    </div>
  );
}
