// The compare screen: two sides (saved or live), then everything the core's comparison record
// says — verdict, radar, matrix, change lists, gaps — and the domain's time trend.
import { ChevronDown, CircleStop, Play, RotateCcw, X } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import { CrawlPanelBody } from '../audit/CrawlPanel';
import { normalizeUrl } from '../audit/normalizeUrl';
import { errorText } from '../bridge/bridge';
import { DASH, formatDate, formatNumber, formatPercent, formatSignedNumber, orDash } from '../format/format';
import { cleanSiteText } from '../format/siteText';
import { severityClass, toneForGrade } from '../format/tones';
import type { MessageId } from '../i18n/catalogue';
import type { Localized } from '../i18n/language';
import { useText } from '../i18n/useText';
import { CompletenessBadge, completenessTexts } from '../result/completeness';
import { pillarName, severityLabel } from '../result/labels';
import type { Severity } from '../result/model';
import { CopyButton } from '../shell/CopyButton';
import { navigate } from '../shell/navigation';
import { useStore } from '../shell/store';
import {
  type SideKey,
  type SideState,
  type Summary,
  cancelLive,
  clearSide,
  compareState,
  openCompareScreen,
  pickSaved,
  runLive,
} from './compareState';
import { Radar } from './Radar';
import { TrendSection } from './TrendSection';
import './compare.css';

interface Pair<T> {
  a: T;
  b: T;
}
interface Row {
  pillar: string;
  weightPercent: number;
  a: number | null;
  b: number | null;
  delta: number | null;
  winner: 'a' | 'b' | 'tie' | null;
  refusal: 'unmeasurable' | 'fewer-decided-checks' | 'crawl-incomplete' | null;
  decidedChecks: Pair<number>;
  excludedIn: ('a' | 'b')[];
  copyText: Localized;
}
interface Entry {
  ruleId: string;
  title: Localized | null;
}
export interface ComparisonRecord {
  overall: {
    a: number | null;
    b: number | null;
    delta: number | null;
    grade: Pair<string | null>;
    coveragePercent: Pair<number>;
    decidedChecks: Pair<number>;
  };
  pillars: Row[];
  comparablePillars: number;
  winner: 'a' | 'b' | 'tie' | null;
  rankBlockers: { kind: string; title: Localized; explanation: Localized }[];
  warnings: { kind: string; text: Localized }[];
  findings: Record<string, Entry[]>;
  gaps: { pillar: string; ruleId: string; severity: Severity; side: 'both' | 'a' | 'b'; hasFix: boolean; title: Localized }[];
}

const LISTS: [string, MessageId][] = [
  ['resolved', 'compareListResolved'],
  ['regressed', 'compareListRegressed'],
  ['persistent', 'compareListPersistent'],
  ['unchanged', 'compareListUnchanged'],
  ['noJudgment', 'compareListNoJudgment'],
  ['notEvaluated', 'compareListNotEvaluated'],
  ['notExamined', 'compareListNotExamined'],
];

export function CompareScreen() {
  const { t } = useText();
  const state = useStore(compareState);
  useEffect(() => openCompareScreen(), []);
  const record = state.comparison as ComparisonRecord | null;
  const bothReady = state.a.kind === 'ready' && state.b.kind === 'ready';
  return (
    <div class="compare-screen">
      <header class="card compare-head">
        <h1 id="compare-title">{t('compareTitle')}</h1>
        <p class="hint">{t('compareSubtitle')}</p>
      </header>
      <div class="compare-sides">
        <SideSlot side="a" state={state.a} other={state.b} />
        <SideSlot side="b" state={state.b} other={state.a} />
      </div>
      {!bothReady && (
        <section class="card compare-incomplete" data-testid="compare-incomplete">
          <h2>{t('compareIncompleteTitle')}</h2>
          <p>{t('compareIncompleteText')}</p>
        </section>
      )}
      {bothReady && state.comparisonError !== null && <Failure error={state.comparisonError} />}
      {bothReady && record && state.a.kind === 'ready' && state.b.kind === 'ready' && (
        <>
          <Verdict record={record} labelA={state.a.label} labelB={state.b.label} />
          <Radar record={record} />
          <Matrix record={record} />
          <Changes record={record} />
          <Gaps record={record} />
          <TrendSection trend={state.trend} />
        </>
      )}
    </div>
  );
}

function Failure(props: { error: unknown }) {
  const { lang } = useText();
  return (
    <p class="card failure tone-border-bad">
      <bdi>{errorText(props.error, lang)}</bdi>
    </p>
  );
}

const FAIL_TITLE: Record<string, MessageId> = {
  open: 'compareFailedOpen',
  refused: 'compareFailedOpen',
  missing: 'compareFailedMissing',
  run: 'compareFailedRun',
  unreachable: 'compareFailedUnreachable',
};

function reasonText(reason: unknown, lang: 'ar' | 'en'): string | null {
  if (reason === null || reason === undefined) return null;
  if (typeof reason === 'object' && reason && 'ar' in reason && 'en' in reason) {
    return (reason as Localized)[lang];
  }
  return errorText(reason, lang);
}

function SideSlot(props: { side: SideKey; state: SideState; other: SideState }) {
  const { lang, t } = useText();
  const state = useStore(compareState);
  const [url, setUrl] = useState('');
  const s = props.state;
  const key = props.side;
  const title = key === 'a' ? t('compareSideA') : t('compareSideB');
  const otherId = props.other.kind === 'ready' ? props.other.savedId : props.other.kind === 'opening' ? props.other.id : null;
  const running = s.kind === 'running';
  const canRun = normalizeUrl(url) !== null && !running;
  const headingId = `side-${key}-title`;
  return (
    <section class={`card side side-${key}`} aria-labelledby={headingId} data-side={key} data-state={s.kind}>
      <h2 id={headingId} class="side-title">
        <span class={`side-mark side-mark-${key}`} aria-hidden="true" />
        {title}
      </h2>
      {s.kind === 'opening' && <p class="muted" role="status">{t('compareOpening')}</p>}
      {s.kind === 'ready' && (
        <div class="side-card" data-testid={`side-${key}-card`}>
          <p class="side-domain">
            <bdi dir="ltr">{cleanSiteText(s.label)}</bdi>
            <span class={`badge origin-${s.origin}`}>{t(s.origin === 'saved' ? 'compareOriginSaved' : 'compareOriginLive')}</span>
            <CompletenessBadge code={s.result.completeness?.code} />
          </p>
          {completenessTexts(s.result.completeness?.code) && (
            <p class="hint" data-testid={`side-${key}-completeness`}>
              {t(completenessTexts(s.result.completeness?.code)!.reason)}
            </p>
          )}
          <dl class="side-facts">
            <div>
              <dt>{t('reportAuditedAt')}</dt>
              <dd><bdi>{formatDate(s.result.auditedAt, lang) ?? s.result.auditedAt}</bdi></dd>
            </div>
            <div>
              <dt>{t('compareScore')}</dt>
              <dd class={`tone-text-${toneForGrade(s.result.overall.grade)}`}>
                <bdi dir="ltr">{orDash(formatNumber(s.result.overall.score, lang))} · {s.result.overall.grade ?? DASH}</bdi>
              </dd>
            </div>
            <div>
              <dt>{t('compareCoverage')}</dt>
              <dd>{orDash(formatPercent(s.result.overall.coveragePercent, lang))}</dd>
            </div>
            <div>
              <dt>{t('reportEngineVersion')}</dt>
              <dd><bdi dir="ltr">{s.result.engineVersion || DASH}</bdi></dd>
            </div>
          </dl>
          <button type="button" class="btn btn-small" data-testid={`clear-${key}`} onClick={() => clearSide(key)}>
            <X size={16} aria-hidden="true" />
            <span>{t('compareClear')}</span>
          </button>
        </div>
      )}
      {s.kind === 'failed' && (
        <div class="side-failed tone-border-bad" role="alert" data-testid={`side-${key}-failed`} data-stage={s.stage}>
          <p class="side-failed-title">{t(FAIL_TITLE[s.stage])}</p>
          {reasonText(s.reason, lang) && <p><bdi>{reasonText(s.reason, lang)}</bdi></p>}
          <p class="muted"><bdi dir="ltr">{cleanSiteText(s.target)}</bdi></p>
          <div class="row">
            {(s.stage === 'open' || s.stage === 'run' || s.stage === 'unreachable') && (
              <button
                type="button"
                class="btn btn-small"
                onClick={() => (s.stage === 'open' ? pickSaved(key, s.target) : runLive(key, s.target))}
              >
                <RotateCcw size={16} aria-hidden="true" />
                <span>{t('compareTryAgain')}</span>
              </button>
            )}
            {s.stage !== 'open' && (
              <button type="button" class="btn btn-small" onClick={() => navigate('audit')}>
                <span>{t('compareGoToAudit')}</span>
              </button>
            )}
          </div>
        </div>
      )}
      {running && (
        <div class="side-running crawl" data-testid={`side-${key}-running`}>
          <CrawlPanelBody progress={s.progress} />
          <button type="button" class="btn btn-small" aria-disabled={s.cancelling} onClick={() => cancelLive(key)}>
            <CircleStop size={16} aria-hidden="true" />
            <span>{s.cancelling ? t('crawlCancelling') : t('crawlCancel')}</span>
          </button>
        </div>
      )}
      <div class="side-pick">
        <h3>{t('comparePickerTitle')}</h3>
        <p class="hint">{t('comparePickerNote')}</p>
        {state.history.kind === 'loading' && <p class="muted">{t('compareHistoryLoading')}</p>}
        {state.history.kind === 'failed' && (
          <p class="tone-text-bad">
            {t('compareHistoryFailed')}: <bdi>{errorText(state.history.error, lang)}</bdi>
          </p>
        )}
        {state.history.kind === 'ready' && state.history.items.length === 0 && <p class="muted">{t('comparePickerEmpty')}</p>}
        {state.history.kind === 'ready' && state.history.items.length > 0 && (
          <label class="field">
            <span class="field-label">{t('comparePickerLabel')}</span>
            <select
              data-testid={`pick-${key}`}
              disabled={running}
              value={s.kind === 'ready' && s.savedId ? s.savedId : ''}
              onChange={(e) => {
                const id = e.currentTarget.value;
                if (id) void pickSaved(key, id);
              }}
            >
              <option value="">{t('comparePickerChoose')}</option>
              {state.history.items.map((item: Summary) => (
                <option key={item.id} value={item.id} disabled={item.id === otherId}>
                  {/* The mark first, so a narrow picker never cuts it off. */}
                  {completenessTexts(item.completeness) ? `⚠ ${t(completenessTexts(item.completeness)!.label)} · ` : ''}
                  {`${cleanSiteText(item.domain)} · ${formatDate(item.savedAt, lang) ?? item.savedAt} · ${orDash(formatNumber(item.score, lang))}`}
                  {item.id === otherId ? ` (${t('comparePickerOther')})` : ''}
                </option>
              ))}
            </select>
          </label>
        )}
      </div>
      <div class="side-live">
        <label class="field">
          <span class="field-label">{t('compareOriginLive')}</span>
          <span class="url-row">
            <input
              class="url-input"
              type="text"
              dir="ltr"
              inputMode="url"
              spellcheck={false}
              placeholder="example.com"
              aria-label={t('compareLiveLabel')}
              data-testid={`live-${key}`}
              value={url}
              onInput={(e) => setUrl(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && canRun) void runLive(key, url);
              }}
            />
            <button
              type="button"
              class="btn btn-primary"
              data-testid={`run-${key}`}
              aria-disabled={!canRun}
              onClick={() => canRun && runLive(key, url)}
            >
              <Play size={16} aria-hidden="true" class="flip-rtl" />
              <span>{running ? t('compareLiveRunning') : t('compareLiveStart')}</span>
            </button>
          </span>
        </label>
        <p class="hint">{t('compareLiveNote')}</p>
      </div>
    </section>
  );
}

function Verdict(props: { record: ComparisonRecord; labelA: string; labelB: string }) {
  const { lang, t } = useText();
  const r = props.record;
  const o = r.overall;
  const winnerText: MessageId | null =
    r.winner === 'a' ? 'compareWinnerA' : r.winner === 'b' ? 'compareWinnerB' : r.winner === 'tie' ? 'compareWinnerTie' : null;
  const deltaTone = o.delta === null ? 'neutral' : o.delta > 0 ? 'good' : o.delta < 0 ? 'bad' : 'neutral';
  return (
    <section class="card verdict" aria-labelledby="verdict-title" data-testid="verdict">
      <div class="section-head">
        <h2 id="verdict-title">{t('compareOverallTitle')}</h2>
        <span class="muted">
          <bdi dir="ltr">{cleanSiteText(props.labelA)}</bdi> ↔ <bdi dir="ltr">{cleanSiteText(props.labelB)}</bdi>
        </span>
      </div>
      {winnerText ? (
        <p class="winner" data-testid="winner">{t(winnerText)}</p>
      ) : (
        <div class="no-ranking" data-testid="no-ranking">
          <p class="badge badge-neutral">{t('compareNoRanking')}</p>
          <p>{t('compareNoRankingText')}</p>
          <ul class="blockers">
            {r.rankBlockers.map((b) => (
              <li key={b.kind} data-blocker={b.kind}>
                <strong>{b.title[lang]}</strong>
                <span>{b.explanation[lang]}</span>
              </li>
            ))}
          </ul>
        </div>
      )}
      {r.warnings.length > 0 && (
        <ul class="warnings">
          {r.warnings.map((w, i) => (
            <li key={i} data-warning={w.kind}>{w.text[lang]}</li>
          ))}
        </ul>
      )}
      <dl class="figures">
        <Figure label={t('compareAverageA')} value={orDash(formatNumber(o.a, lang))} testid="avg-a" />
        <Figure label={t('compareAverageB')} value={orDash(formatNumber(o.b, lang))} testid="avg-b" />
        <Figure
          label={t('compareDifference')}
          value={orDash(formatSignedNumber(o.delta, lang, 1))}
          tone={deltaTone}
          prov={o.delta === null ? 'provUnavailable' : 'provEstimated'}
          hint={o.delta === null ? undefined : t('compareDeltaHint')}
          testid="delta"
        />
        <Figure label={t('compareGrade')} value={`${o.grade.a ?? DASH} → ${o.grade.b ?? DASH}`} testid="grades" />
        <Figure
          label={t('compareCoverageBoth')}
          value={`${orDash(formatPercent(o.coveragePercent.a, lang))} · ${orDash(formatPercent(o.coveragePercent.b, lang))}`}
          testid="coverage"
        />
        <Figure
          label={t('compareDecidedBoth')}
          value={`${orDash(formatNumber(o.decidedChecks.a, lang))} · ${orDash(formatNumber(o.decidedChecks.b, lang))}`}
          prov="provMeasured"
          hint={t('compareDecidedHint')}
          testid="decided"
        />
      </dl>
    </section>
  );
}

function Figure(props: { label: string; value: string; tone?: string; prov?: MessageId; hint?: string; testid: string }) {
  const { t } = useText();
  return (
    <div class="figure" data-figure={props.testid}>
      <dt>{props.label}</dt>
      <dd class={props.tone ? `tone-text-${props.tone}` : undefined}>
        <bdi dir="ltr">{props.value}</bdi>
        {props.prov && (
          <span class="prov" title={props.hint}>
            {t(props.prov)}
          </span>
        )}
      </dd>
      {props.hint && <dd class="hint">{props.hint}</dd>}
    </div>
  );
}

function verdictOf(row: Row): MessageId {
  if (row.winner === 'a') return 'compareWinsA';
  if (row.winner === 'b') return 'compareWinsB';
  if (row.winner === 'tie') return 'compareTie';
  if (row.refusal === 'crawl-incomplete') return 'compareRefusalCrawlIncomplete';
  return row.refusal === 'fewer-decided-checks' ? 'compareRefusalFewerDecided' : 'compareRefusalUnmeasurable';
}

function Matrix(props: { record: ComparisonRecord }) {
  const { lang, t } = useText();
  const score = (v: number | null) =>
    v === null ? (
      <span class="not-measured">{t('compareNotMeasured')}</span>
    ) : (
      <>
        <bdi dir="ltr">{formatNumber(v, lang)}</bdi> <span class="prov">{t('provMeasured')}</span>
      </>
    );
  return (
    <section class="card matrix" aria-labelledby="matrix-title" data-testid="matrix">
      <div class="section-head">
        <h2 id="matrix-title">{t('compareMatrixTitle')}</h2>
        {props.record.winner === null && <span class="badge badge-neutral">{t('compareNoRanking')}</span>}
      </div>
      <div class="table-box">
        <table>
          <thead>
            <tr>
              <th scope="col">{t('comparePillar')}</th>
              <th scope="col">{t('compareWeight')}</th>
              <th scope="col">{t('compareDecided')}</th>
              <th scope="col">{t('compareSideA')}</th>
              <th scope="col">{t('compareSideB')}</th>
              <th scope="col">{t('compareDifference')}</th>
              <th scope="col">{t('compareVerdict')}</th>
              <th scope="col"><span class="sr-only">{t('copyPillarRow')}</span></th>
            </tr>
          </thead>
          <tbody>
            {props.record.pillars.map((row) => {
              const excluded = row.excludedIn.map((s) => s.toUpperCase()).join('·');
              const refusalHint =
                row.refusal === 'fewer-decided-checks'
                  ? t('compareBlockerFewerDecidedText')
                  : row.refusal === 'unmeasurable'
                    ? t('compareBlockerUnmeasurableText')
                    : row.refusal === 'crawl-incomplete'
                      ? t('compareBlockerCrawlIncompleteText')
                      : undefined;
              return (
                <tr key={row.pillar} data-pillar={row.pillar}>
                  <th scope="row">
                    {pillarName(row.pillar, lang)}
                    {excluded && (
                      <span class="excluded-mark" title={t('compareNoticeExcludedPillars')}>
                        <bdi dir="ltr">{excluded}</bdi>
                      </span>
                    )}
                  </th>
                  <td>{formatPercent(row.weightPercent, lang)}</td>
                  <td><bdi dir="ltr">{`${formatNumber(row.decidedChecks.a, lang)} / ${formatNumber(row.decidedChecks.b, lang)}`}</bdi></td>
                  <td data-cell="a">{score(row.a)}</td>
                  <td data-cell="b">{score(row.b)}</td>
                  <td data-cell="delta">
                    {row.delta === null ? (
                      <span class="prov">{t('provUnavailable')}</span>
                    ) : (
                      <>
                        <bdi dir="ltr">{formatSignedNumber(row.delta, lang, 1)}</bdi>{' '}
                        <span class="prov" title={t('compareDeltaHint')}>{t('provEstimated')}</span>
                      </>
                    )}
                  </td>
                  <td data-cell="verdict" title={refusalHint}>{t(verdictOf(row))}</td>
                  <td><CopyButton label="copyPillarRow" payload={() => row.copyText[lang]} /></td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    </section>
  );
}

function Changes(props: { record: ComparisonRecord }) {
  const { lang, t } = useText();
  return (
    <section class="card changes" aria-labelledby="changes-title" data-testid="changes">
      <h2 id="changes-title">{t('compareChangesTitle')}</h2>
      <p class="hint">{t('compareChangesHint')}</p>
      {LISTS.map(([key, label]) => {
        const list = props.record.findings[key] ?? [];
        return (
          <details key={key} class="change-list" data-list={key}>
            <summary>
              <ChevronDown size={16} aria-hidden="true" class="chev" />
              {t(label)} <span class="count">{formatNumber(list.length, lang)}</span>
            </summary>
            <ul>
              {list.map((e) => (
                <li key={e.ruleId} data-rule={e.ruleId}>
                  <code dir="ltr">{e.ruleId}</code> <span>{e.title ? e.title[lang] : DASH}</span>
                </li>
              ))}
            </ul>
          </details>
        );
      })}
    </section>
  );
}

function Gaps(props: { record: ComparisonRecord }) {
  const { lang, t } = useText();
  const gaps = props.record.gaps;
  const sideText: Record<string, MessageId> = { both: 'compareGapBoth', a: 'compareGapA', b: 'compareGapB' };
  return (
    <section class="card gaps" aria-labelledby="gaps-title" data-testid="gaps">
      <h2 id="gaps-title">
        {t('compareGapsTitle')} <span class="count">{formatNumber(gaps.length, lang)}</span>
      </h2>
      {gaps.length === 0 ? (
        <p>{t('compareNoGaps')}</p>
      ) : (
        <ul class="gap-list">
          {gaps.map((g) => (
            <li key={g.ruleId} data-rule={g.ruleId} data-side={g.side}>
              <span class={`chip ${severityClass(g.severity)}`}>{t(severityLabel(g.severity))}</span>
              <span class="gap-title">{g.title[lang] || g.ruleId}</span>
              <span>{t(sideText[g.side])}</span>
              <span class="muted">{t(g.hasFix ? 'compareGapFix' : 'compareGapNoFix')}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
