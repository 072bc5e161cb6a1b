import type { ComponentType } from 'preact';
import {
  Accessibility,
  ChevronDown,
  FileText,
  Gauge,
  type LucideProps,
  Network,
  Scale,
  Search,
  Server,
  Shield,
  Smartphone,
  Square,
} from 'lucide-preact';
import { useState } from 'preact/hooks';
import { DASH, formatNumber, formatPercent } from '../format/format';
import { gradeForScore, toneForGrade } from '../format/tones';
import { useText } from '../i18n/useText';
import { CompletenessBadge } from './completeness';
import { FindingCard } from './FindingCard';
import { pillarName, pillarWhy } from './labels';
import type { PillarScore } from './model';

const ICONS: Record<string, ComponentType<LucideProps>> = {
  security: Shield,
  seo: Search,
  speed: Gauge,
  responsive: Smartphone,
  crawl: Network,
  content: FileText,
  infrastructure: Server,
  compliance: Scale,
  accessibility: Accessibility,
};

// The nine pillar cards; one at a time opens to the full row with its findings.
// `crawlStop`: the completeness code of a crawl stopped early, marked on the crawl pillar's card.
export function PillarGrid(props: { pillars: PillarScore[]; crawlStop?: string | null }) {
  const [open, setOpen] = useState<string | null>(null);
  return (
    <div class="pillar-grid">
      {props.pillars.map((p) => (
        <PillarCard
          key={p.pillar}
          pillar={p}
          expanded={open === p.pillar}
          stopped={p.pillar === 'crawl' ? (props.crawlStop ?? null) : null}
          onToggle={() => setOpen(open === p.pillar ? null : p.pillar)}
        />
      ))}
    </div>
  );
}

function PillarCard(props: { pillar: PillarScore; expanded: boolean; stopped: string | null; onToggle: () => void }) {
  const { lang, t } = useText();
  const p = props.pillar;
  const Icon = ICONS[p.pillar] ?? Square;
  const grade = gradeForScore(p.score);
  const tone = toneForGrade(grade);
  const share = p.totalChecks > 0 ? (p.decidedChecks / p.totalChecks) * 100 : 0;
  const bodyId = `pillar-body-${p.pillar}`;
  return (
    <div class={`card pillar-card${props.expanded ? ' expanded' : ''}`} data-pillar={p.pillar}>
      <h3 class="pillar-heading">
        <button
          type="button"
          class="pillar-head"
          aria-expanded={props.expanded}
          aria-controls={bodyId}
          onClick={props.onToggle}
        >
          <span class="pillar-title">
            <Icon size={20} aria-hidden="true" />
            <span class="pillar-name">{pillarName(p.pillar, lang)}</span>
            <ChevronDown size={18} aria-hidden="true" class="chevron" />
          </span>
          <span class="pillar-figures">
            {p.score === null ? (
              <span class="pillar-score not-measured">{t('reportNotMeasured')}</span>
            ) : (
              <span class={`pillar-score tone-text-${tone}`}>
                {formatNumber(p.score, lang)}
                <span class={`grade-chip tone-${tone}`} dir="ltr">
                  {grade}
                </span>
              </span>
            )}
            <span class="chip chip-plain">
              {t('pillarWeight')} {formatPercent(p.weightPercent, lang) ?? DASH}
            </span>
          </span>
          <span class="pillar-decided">
            <bdi dir="ltr">
              {formatNumber(p.decidedChecks, lang)}/{formatNumber(p.totalChecks, lang)}
            </bdi>{' '}
            {t('reportDecided')}
          </span>
          {props.stopped && (
            <span class="pillar-incomplete">
              <CompletenessBadge code={props.stopped} />
            </span>
          )}
          <span class="bar bar-thin" aria-hidden="true">
            <span style={{ inlineSize: `${share}%` }} />
          </span>
        </button>
      </h3>
      {props.expanded && (
        <div id={bodyId} class="pillar-body">
          {pillarWhy(p.pillar, lang) && <p class="why">{pillarWhy(p.pillar, lang)}</p>}
          {p.findings.length === 0 ? (
            <p class="none">{t('reportNone')}</p>
          ) : (
            p.findings.map((f) => <FindingCard key={f.id} finding={f} />)
          )}
        </div>
      )}
    </div>
  );
}
