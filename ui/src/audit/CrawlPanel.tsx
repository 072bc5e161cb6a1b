import { CircleStop } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import { DASH, formatDuration, formatNumber } from '../format/format';
import { cleanSiteText } from '../format/siteText';
import type { MessageId } from '../i18n/catalogue';
import { useText } from '../i18n/useText';
import { type CrawlProgress, cancelAudit } from './auditRun';

const STAGES: Record<string, MessageId> = {
  pages: 'crawlStagePages',
  links: 'crawlStageLinks',
};

export function CrawlPanel(props: {
  progress: CrawlProgress | null;
  cancelling: boolean;
  startedAt?: number | null;
}) {
  const { t } = useText();
  return (
    <section class="card crawl" aria-labelledby="crawl-title" data-testid="crawl-panel">
      <div class="section-head">
        <h2 id="crawl-title">{t('crawlTitle')}</h2>
        <button
          type="button"
          class="btn push-end"
          aria-disabled={props.cancelling}
          onClick={() => cancelAudit()}
        >
          <CircleStop size={16} aria-hidden="true" />
          <span>{props.cancelling ? t('crawlCancelling') : t('crawlCancel')}</span>
        </button>
      </div>
      <CrawlPanelBody progress={props.progress} startedAt={props.startedAt ?? null} />
      <p class="crawl-notice">{t('crawlNotice')}</p>
    </section>
  );
}

// The stage and the counters of one run, also drawn by a live side of the compare screen.
export function CrawlPanelBody(props: { progress: CrawlProgress | null; startedAt?: number | null }) {
  const { lang, t } = useText();
  const now = useSecondClock(props.startedAt != null);
  const p = props.progress;
  const stage = STAGES[p?.stage ?? ''] ?? 'crawlStageOpening';
  const n = (value: number | undefined) => formatNumber(value, lang) ?? DASH;
  const pages =
    p?.pagesVisited === undefined ? DASH : `${n(p.pagesVisited)}/${n(p.maxPages)}`;
  return (
    <>
      <p class="crawl-stage" role="status" data-stage={p?.stage ?? 'waiting'}>
        <span class="busy-dot" aria-hidden="true" />
        {t(stage)}
      </p>
      {p?.currentUrl && (
        <p class="crawl-current" data-testid="crawl-current">
          <span class="crawl-current-label">{t('crawlCurrent')}</span>{' '}
          <bdi dir="ltr" class="crawl-current-url">
            {cleanSiteText(p.currentUrl)}
          </bdi>
        </p>
      )}
      <dl class="counters">
        <div>
          <dt>{t('crawlPages')}</dt>
          <dd data-counter="pages">
            <bdi dir="ltr">{pages}</bdi>
          </dd>
        </div>
        <div>
          <dt>{t('crawlQueued')}</dt>
          <dd data-counter="queued">{n(p?.queued)}</dd>
        </div>
        <div>
          <dt>{t('crawlLinks')}</dt>
          <dd data-counter="links">{n(p?.linksChecked)}</dd>
        </div>
        <div>
          <dt>{t('crawlRequests')}</dt>
          <dd data-counter="requests">{n(p?.requestsSent)}</dd>
        </div>
        {props.startedAt != null && (
          <div>
            <dt>{t('crawlElapsed')}</dt>
            <dd data-counter="elapsed">
              <bdi>{formatDuration(Math.max(0, Math.floor((now - props.startedAt) / 1000)) * 1000, lang)}</bdi>
            </dd>
          </div>
        )}
      </dl>
    </>
  );
}

// The time now, renewed every second while `running`.
function useSecondClock(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return now;
}
