// The overlaid radar, drawn from the comparison record: amber A, sky-blue B, gaps left empty.
import { formatNumber } from '../format/format';
import { useText } from '../i18n/useText';
import { pillarName } from '../result/labels';
import type { ComparisonRecord } from './CompareScreen';
import { pointsAttr, radarGeometry, sideShape } from './radarGeometry';

export function Radar(props: { record: ComparisonRecord }) {
  const { lang, t } = useText();
  const rows = props.record.pillars;
  const g = radarGeometry(rows.length, 320);
  const sides = [
    { key: 'a', shape: sideShape(rows.map((r) => r.a), g) },
    { key: 'b', shape: sideShape(rows.map((r) => r.b), g) },
  ];
  const score = (v: number | null) =>
    v === null ? <span class="not-measured">{t('compareNotMeasured')}</span> : <bdi dir="ltr">{formatNumber(v, lang)}</bdi>;
  return (
    <section class="card radar" aria-labelledby="radar-title" data-testid="radar">
      <div class="section-head">
        <h2 id="radar-title">{t('compareRadarTitle')}</h2>
        <span class="count" dir="ltr">{`${formatNumber(props.record.comparablePillars, lang)} / ${formatNumber(rows.length, lang)}`}</span>
      </div>
      <div class="radar-body">
        {/* The drawing is left to right in both languages: spokes turn clockwise from the top. */}
        <svg
          class="radar-svg"
          viewBox={`0 0 ${g.size} ${g.size}`}
          role="img"
          aria-label={t('compareRadarLabel')}
          dir="ltr"
        >
          {g.rings.map((ring) => (
            <polygon key={ring.score} class="radar-ring" points={pointsAttr(ring.points)} />
          ))}
          {g.spokes.map((s) => (
            <g key={s.index}>
              <line class="radar-spoke" x1={g.center.x} y1={g.center.y} x2={s.end.x} y2={s.end.y} />
              <text class="radar-label" x={s.label.x} y={s.label.y} text-anchor="middle" dominant-baseline="middle">
                {s.index}
              </text>
            </g>
          ))}
          {sides.map(({ key, shape }) => (
            <g key={key} class={`radar-side radar-${key}`} data-radar-side={key}>
              {shape.outlines.map((o, i) =>
                o.closed ? (
                  <polygon key={i} class="radar-outline" points={pointsAttr(o.points)} />
                ) : (
                  <polyline key={i} class="radar-outline" points={pointsAttr(o.points)} />
                ),
              )}
              {shape.dots.map((p, i) => (
                <circle key={`d${i}`} class="radar-dot" cx={p.x} cy={p.y} r={3.5} />
              ))}
              {shape.gaps.map((p, i) => (
                <circle key={`g${i}`} class="radar-gap" cx={p.x} cy={p.y} r={5} />
              ))}
            </g>
          ))}
        </svg>
        <div class="radar-legend">
          <p>
            <span class="side-mark side-mark-a" aria-hidden="true" /> {t('compareSideA')}
            {'  '}
            <span class="side-mark side-mark-b" aria-hidden="true" /> {t('compareSideB')}
          </p>
          <ol class="radar-pillars">
            {rows.map((r) => (
              <li key={r.pillar} data-pillar={r.pillar}>
                <span>{pillarName(r.pillar, lang)}</span>
                <span class="radar-scores">
                  {score(r.a)} · {score(r.b)}
                </span>
              </li>
            ))}
          </ol>
        </div>
      </div>
      <p class="hint">{t('compareRadarHint')}</p>
    </section>
  );
}
