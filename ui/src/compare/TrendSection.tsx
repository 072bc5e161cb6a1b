// The time trend under the comparison, drawn from the core's trend record and its drawing.
import { DASH, formatDate, formatNumber, formatPercent, orDash } from '../format/format';
import { cleanSiteText } from '../format/siteText';
import type { Localized } from '../i18n/language';
import { countText } from '../i18n/catalogue';
import { useText } from '../i18n/useText';
import { CompletenessBadge } from '../result/completeness';

interface TrendRecord {
  domain: string;
  points: {
    id: string;
    savedAt: string;
    score: number | null;
    grade: string | null;
    coveragePercent: number;
    totalChecks: number;
    passedChecks: number;
    completeness?: string;
  }[];
  comparable: boolean;
  blockers: { kind: string; text: Localized }[];
  incompletePoints?: number;
  incompleteNote?: Localized | null;
  drawing: {
    width: number;
    height: number;
    guides: { score: number; y: number; x1: number; x2: number }[];
    line: boolean;
    dots: { x: number; y: number; radius: number; filled: boolean; incomplete?: boolean; joined?: boolean }[];
  };
}

export function TrendSection(props: { trend: unknown }) {
  const { lang, t } = useText();
  const trend = props.trend as TrendRecord | null;
  if (!trend) return null;
  const d = trend.drawing;
  // Only complete points are joined; the core says which.
  const joined = d.dots.filter((p) => p.joined ?? (p.filled && !p.incomplete));
  return (
    <section class="card trend" aria-labelledby="trend-title" data-testid="trend">
      <h2 id="trend-title">{t('compareTrendTitle')}</h2>
      <p class="hint">{t('compareTrendHint')}</p>
      <p class="trend-head">
        <bdi dir="ltr">{cleanSiteText(trend.domain)}</bdi>
        <span>
          {countText(lang, 'countSavedResults', trend.points.length)}
        </span>
        {!trend.comparable && <span class="badge badge-neutral" data-testid="trend-not-line">{t('compareTrendNotLine')}</span>}
      </p>
      {trend.blockers.map((b) => (
        <p key={b.kind} class="trend-blocker" data-blocker={b.kind}>
          · {b.text[lang]}
        </p>
      ))}
      {trend.incompleteNote && (
        <p class="trend-blocker" data-testid="trend-incomplete-note">
          · {t('compareTrendIncomplete')}
        </p>
      )}
      {trend.points.length === 0 ? (
        <p data-testid="trend-empty">{t('compareTrendNoHistory')}</p>
      ) : (
        <>
          <svg
            class="trend-svg"
            viewBox={`0 0 ${d.width} ${d.height}`}
            preserveAspectRatio="none"
            role="img"
            aria-label={t('compareTrendLabel')}
            dir="ltr"
          >
            {d.guides.map((g) => (
              <line key={g.score} class="trend-guide" x1={g.x1} x2={g.x2} y1={g.y} y2={g.y} />
            ))}
            {d.line && joined.length > 1 && (
              <polyline class="trend-line" points={joined.map((p) => `${p.x},${p.y}`).join(' ')} />
            )}
            {d.dots.map((p, i) =>
              p.incomplete ? (
                <g key={i} class="trend-incomplete" data-testid="trend-incomplete-dot">
                  <circle cx={p.x} cy={p.y} r={p.radius + 2.5} />
                  <line x1={p.x - 3} y1={p.y - 3} x2={p.x + 3} y2={p.y + 3} />
                  <line x1={p.x - 3} y1={p.y + 3} x2={p.x + 3} y2={p.y - 3} />
                </g>
              ) : p.filled ? (
                <circle key={i} class="trend-dot" cx={p.x} cy={p.y} r={p.radius} />
              ) : (
                <circle key={i} class="trend-missing" cx={p.x} cy={p.y} r={p.radius} />
              ),
            )}
          </svg>
          <div class="table-box">
            <table>
              <thead>
                <tr>
                  <th scope="col">{t('compareTrendDate')}</th>
                  <th scope="col">{t('compareScore')}</th>
                  <th scope="col">{t('compareGrade')}</th>
                  <th scope="col">{t('compareCoverage')}</th>
                  <th scope="col">{t('compareTrendChecks')}</th>
                </tr>
              </thead>
              <tbody>
                {trend.points.map((p) => (
                  <tr key={p.id}>
                    <td><bdi>{formatDate(p.savedAt, lang) ?? p.savedAt}</bdi></td>
                    <td>
                      <bdi dir="ltr">{orDash(formatNumber(p.score, lang))}</bdi>{' '}
                      <span class="prov">{t(p.score === null ? 'provUnavailable' : 'provMeasured')}</span>{' '}
                      <CompletenessBadge code={p.completeness} />
                    </td>
                    <td><bdi dir="ltr">{p.grade ?? DASH}</bdi></td>
                    <td>{orDash(formatPercent(p.coveragePercent, lang))}</td>
                    <td><bdi dir="ltr">{`${formatNumber(p.passedChecks, lang)} / ${formatNumber(p.totalChecks, lang)}`}</bdi></td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </>
      )}
    </section>
  );
}
