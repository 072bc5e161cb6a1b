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
import { useEffect, useState } from 'preact/hooks';
import { DASH, formatNumber, formatPercent } from '../format/format';
import { InlineMarkdown } from '../format/inlineMarkdown';
import { pick } from '../i18n/language';
import { gradeForScore, severityClass, toneForGrade } from '../format/tones';
import { useText } from '../i18n/useText';
import { CompletenessBadge } from './completeness';
import { FindingCard } from './FindingCard';
import { pillarName, pillarWhy, severityLabel } from './labels';
import type { Finding, PillarScore } from './model';
import { findingAnchor, fixFirst, orderFindings } from './ordering';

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

// The "fix first" list, the issues-only filter and the nine pillar cards; any number of cards
// open to the full row with their findings.
// `crawlStop`: the completeness code of a crawl stopped early, marked on the crawl pillar's card.
export function PillarGrid(props: { pillars: PillarScore[]; crawlStop?: string | null }) {
  const { t } = useText();
  const [open, setOpen] = useState<ReadonlySet<string>>(new Set());
  const [issuesOnly, setIssuesOnly] = useState(false);
  const [target, setTarget] = useState<string | null>(null);
  const toggle = (id: string) =>
    setOpen((now) => {
      const next = new Set(now);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  // A followed "fix first" link: its pillar opens, then the finding is brought into view.
  useEffect(() => {
    if (target === null) return;
    // Focusing the card scrolls it into view and puts the keyboard there.
    document.getElementById(target)?.focus();
    setTarget(null);
  }, [target]);
  const follow = (f: Finding) => {
    setOpen((now) => new Set(now).add(f.pillar));
    setTarget(findingAnchor(f));
  };
  return (
    <>
      <FixFirst pillars={props.pillars} onFollow={follow} />
      <label class="issues-only">
        <input
          type="checkbox"
          checked={issuesOnly}
          onChange={(e) => setIssuesOnly((e.target as HTMLInputElement).checked)}
        />
        <span>{t('reportIssuesOnly')}</span>
      </label>
      <div class="pillar-grid">
        {props.pillars.map((p) => (
          <PillarCard
            key={p.pillar}
            pillar={p}
            expanded={open.has(p.pillar)}
            issuesOnly={issuesOnly}
            stopped={p.pillar === 'crawl' ? (props.crawlStop ?? null) : null}
            onToggle={() => toggle(p.pillar)}
          />
        ))}
      </div>
    </>
  );
}

function FixFirst(props: { pillars: PillarScore[]; onFollow: (f: Finding) => void }) {
  const { lang, t } = useText();
  const first = fixFirst(props.pillars);
  if (first.length === 0) return null;
  return (
    <div class="card fix-first" data-testid="fix-first">
      <h3 id="fix-first-title">{t('reportFixFirst')}</h3>
      <p class="hint">{t('reportFixFirstHint')}</p>
      <ol aria-labelledby="fix-first-title">
        {first.map((f) => (
          <li key={f.id}>
            <span class={`chip ${severityClass(f.severity)}`}>{t(severityLabel(f.severity))}</span>
            <a
              href={`#${findingAnchor(f)}`}
              data-finding={f.id}
              onClick={(e) => {
                e.preventDefault();
                props.onFollow(f);
              }}
            >
              <InlineMarkdown text={pick(f.title, lang)} />
            </a>
            <span class="fix-first-pillar">{pillarName(f.pillar, lang)}</span>
          </li>
        ))}
      </ol>
    </div>
  );
}

function PillarCard(props: {
  pillar: PillarScore;
  expanded: boolean;
  issuesOnly: boolean;
  stopped: string | null;
  onToggle: () => void;
}) {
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
          <PillarFindings findings={p.findings} issuesOnly={props.issuesOnly} />
        </div>
      )}
    </div>
  );
}

function PillarFindings(props: { findings: Finding[]; issuesOnly: boolean }) {
  const { lang, t } = useText();
  if (props.findings.length === 0) return <p class="none">{t('reportNone')}</p>;
  const { open, passed } = orderFindings(props.findings);
  const shown = props.issuesOnly ? open.filter((f) => f.status === 'issue') : open;
  return (
    <>
      {shown.map((f) => (
        <FindingCard key={f.id} finding={f} />
      ))}
      {props.issuesOnly && shown.length === 0 && <p class="none">{t('reportNoIssues')}</p>}
      {!props.issuesOnly && passed.length > 0 && (
        <details class="passed-group">
          <summary>
            {t('reportPassedChecks')} ({formatNumber(passed.length, lang)})
          </summary>
          <div class="passed-list">
            {passed.map((f) => (
              <FindingCard key={f.id} finding={f} />
            ))}
          </div>
        </details>
      )}
    </>
  );
}
