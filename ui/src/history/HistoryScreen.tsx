import type { ComponentChildren } from 'preact';
import { ArrowLeft, LoaderCircle, Search, Trash2, X } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../bridge/bridge';
import { DASH, formatBytes, formatDate, formatNumber, formatPercent } from '../format/format';
import { cleanSiteText } from '../format/siteText';
import { type Tone, toneForGrade } from '../format/tones';
import { t as tr } from '../i18n/catalogue';
import type { Language } from '../i18n/language';
import { useText } from '../i18n/useText';
import { CompletenessBadge, completenessTexts } from '../result/completeness';
import { ResultView } from '../result/ResultView';
import { ConfirmDialog } from '../shell/ConfirmDialog';
import { HelpButton } from '../shell/HelpButton';
import { historyOpenedId, navigate } from '../shell/navigation';
import { useStore } from '../shell/store';
import {
  type AuditSummary,
  type OpenOutcome,
  PAGE_STEP,
  appendUnique,
  deleteStoredResult,
  domainFilter,
  isKnownGrade,
  loadMorePlan,
  openStoredResult,
  readSummaries,
  reloadCount,
  urlLine,
} from './historyModel';

interface NoticeLine {
  tone: Tone;
  text: (lang: Language) => string;
}

export function HistoryScreen() {
  const { lang, t } = useText();
  const openedId = useStore(historyOpenedId);
  const [items, setItems] = useState<AuditSummary[]>([]);
  const [total, setTotal] = useState(0);
  const [loaded, setLoaded] = useState(false);
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<unknown>(null);
  const [filterText, setFilterText] = useState('');
  const [filter, setFilter] = useState<string | null>(null);
  // The filter the shown rows were read with: until a new read answers, the screen keeps
  // describing the rows it shows.
  const [listFilter, setListFilter] = useState<string | null>(null);
  const [opening, setOpening] = useState<string | null>(null);
  const [outcome, setOutcome] = useState<{ id: string; outcome: OpenOutcome } | null>(null);
  const [pendingDelete, setPendingDelete] = useState<AuditSummary | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [notice, setNotice] = useState<NoticeLine | null>(null);
  // Answers of a list read that a newer read (another filter, a reload) has overtaken are dropped.
  const readGeneration = useRef(0);
  const backButton = useRef<HTMLButtonElement>(null);
  const screenRoot = useRef<HTMLDivElement>(null);

  async function load(domain: string | null, count: number, offset = 0, append = false) {
    const generation = ++readGeneration.current;
    setLoading(true);
    try {
      const page = await readSummaries(domain, count, offset);
      if (generation !== readGeneration.current) return;
      setItems((shown) => (append ? appendUnique(shown, page.items) : page.items));
      setTotal(page.total);
      setListFilter(domain);
      setLoadError(null);
      setLoaded(true);
    } catch (error) {
      if (generation !== readGeneration.current) return;
      setLoadError(error);
    } finally {
      if (generation === readGeneration.current) setLoading(false);
    }
  }

  async function open(id: string) {
    historyOpenedId.set(id);
    setNotice(null);
    setOpening(id);
    const result = await openStoredResult(id);
    // Another result may have been opened, or the view closed, while this one was read.
    if (historyOpenedId.get() !== id) return;
    setOutcome({ id, outcome: result });
    setOpening(null);
  }

  useEffect(() => {
    void load(null, PAGE_STEP);
    const id = historyOpenedId.get();
    if (id !== null) void open(id);
  }, []);

  useEffect(() => {
    if (outcome !== null) backButton.current?.focus();
  }, [outcome?.id, outcome?.outcome.kind]);

  const applyFilter = (text: string) => {
    const domain = domainFilter(text);
    setFilter(domain);
    setNotice(null);
    void load(domain, PAGE_STEP);
  };

  const back = () => {
    historyOpenedId.set(null);
    setOutcome(null);
    setOpening(null);
  };

  const newAudit = () => {
    historyOpenedId.set(null);
    navigate('audit');
  };

  // The row that took the deleted one's place, else the last row, else the filter or the title.
  function focusAfterDelete(index: number) {
    const root = screenRoot.current;
    if (!root) return;
    const rows = root.querySelectorAll<HTMLElement>('.history-row .history-domain');
    const target =
      rows[Math.min(index, rows.length - 1)] ??
      root.querySelector<HTMLElement>('#history-filter') ??
      root.querySelector<HTMLElement>('#history-title');
    if (!target) return;
    if (target.id === 'history-title') target.setAttribute('tabindex', '-1');
    target.focus();
  }

  async function confirmDelete() {
    const target = pendingDelete;
    if (!target || deleting) return;
    const index = Math.max(0, items.findIndex((s) => s.id === target.id));
    setDeleting(true);
    const result = await deleteStoredResult(target.id);
    setDeleting(false);
    setPendingDelete(null);
    if (result.kind === 'deleted') setNotice({ tone: 'good', text: (l) => tr(l, 'historyDeleted') });
    else if (result.kind === 'gone') setNotice({ tone: 'bad', text: (l) => tr(l, 'historyDeleteGone') });
    else {
      const error = result.error;
      setNotice({ tone: 'bad', text: (l) => errorText(error, l) });
    }
    await load(filter, reloadCount(items.length));
    requestAnimationFrame(() => focusAfterDelete(index));
  }

  const showOpened = openedId !== null;
  const shownOutcome = outcome !== null && outcome.id === openedId ? outcome.outcome : null;

  return (
    <div class="history-screen" ref={screenRoot}>
      <header class="screen-head">
        <h1 id="history-title">{t('historyTitle')}</h1>
        <p class="hint">{t('historySubtitle')}</p>
      </header>
      {showOpened ? (
        <div class="history-opened" data-testid="history-opened">
          <div>
            <button ref={backButton} type="button" class="btn" data-testid="history-back" onClick={back}>
              <ArrowLeft size={16} aria-hidden="true" class="flip-rtl" />
              <span>{t('historyBack')}</span>
            </button>
          </div>
          {shownOutcome === null && (
            <p class="empty" role="status" data-testid="history-opening">
              {t('compareOpening')}
            </p>
          )}
          {shownOutcome?.kind === 'opened' && (
            <>
              <p class="saved-report">
                {t('historySavedReport')}{' '}
                <bdi dir="ltr" class="url">
                  {cleanSiteText(shownOutcome.summary.requestedUrl)}
                </bdi>
              </p>
              <ResultView
                key={openedId}
                result={shownOutcome.result}
                savedAt={shownOutcome.summary.savedAt}
              />
            </>
          )}
          {shownOutcome?.kind === 'missing' && (
            <OutcomeCard kind="missing" title={t('historyMissingTitle')} text={t('historyMissingBody')}>
              <button type="button" class="btn btn-primary" onClick={newAudit}>
                {t('historyNewAudit')}
              </button>
            </OutcomeCard>
          )}
          {shownOutcome?.kind === 'refused' && (
            <OutcomeCard kind="refused" title={t('historyRefusedTitle')} text={shownOutcome.reason[lang]}>
              <button type="button" class="btn btn-primary" onClick={newAudit}>
                {t('historyNewAudit')}
              </button>
            </OutcomeCard>
          )}
          {shownOutcome?.kind === 'failed' && (
            <OutcomeCard
              kind="failed"
              title={t('historyFailedTitle')}
              text={errorText(shownOutcome.error, lang)}
            >
              <button type="button" class="btn btn-primary" onClick={() => void open(openedId!)}>
                {t('historyTryAgain')}
              </button>
            </OutcomeCard>
          )}
        </div>
      ) : (
        <>
          <p class="offline-note">{t('historyOfflineNote')}</p>
          {notice && (
            <p class={`notice-line tone-${notice.tone}`} role="status" data-testid="history-notice">
              {notice.text(lang)}
            </p>
          )}
          {loadError !== null ? (
            <section class="card failure tone-border-bad" data-testid="history-load-failed">
              <h2>{t('historyLoadFailed')}</h2>
              <p>
                <bdi>{errorText(loadError, lang)}</bdi>
              </p>
            </section>
          ) : !loaded ? (
            <p class="empty" role="status" data-testid="history-loading">
              {t('historyLoading')}
            </p>
          ) : total === 0 && listFilter === null ? (
            <section class="card empty-state" data-testid="history-empty">
              <h2>{t('historyEmptyTitle')}</h2>
              <p class="hint">{t('historyEmptyBody')}</p>
            </section>
          ) : (
            <section class="card history-list" aria-labelledby="history-list-title">
              <div class="section-head">
                <h2 id="history-list-title">{t('historyListTitle')}</h2>
                <span class="count" data-testid="history-count" dir="ltr">
                  {formatNumber(items.length, lang)} / {formatNumber(total, lang)}
                </span>
                <HelpButton target={{ page: 'report', section: 'history' }} />
              </div>
              <form
                class="history-filter"
                role="search"
                onSubmit={(event) => {
                  event.preventDefault();
                  applyFilter(filterText);
                }}
              >
                <label for="history-filter" class="field-label">
                  {t('historyFilterLabel')}
                </label>
                <div class="url-row">
                  <input
                    id="history-filter"
                    class="url-input"
                    type="search"
                    dir="ltr"
                    spellcheck={false}
                    autocomplete="off"
                    placeholder="example.com"
                    aria-describedby="history-filter-hint"
                    value={filterText}
                    onInput={(e) => {
                      const text = e.currentTarget.value;
                      setFilterText(text);
                      if (text.trim() === '' && filter !== null) applyFilter('');
                    }}
                  />
                  <button type="submit" class="btn">
                    <Search size={16} aria-hidden="true" />
                    <span>{t('historyFilterApply')}</span>
                  </button>
                  {filter !== null && (
                    <button
                      type="button"
                      class="btn"
                      onClick={() => {
                        setFilterText('');
                        applyFilter('');
                      }}
                    >
                      <X size={16} aria-hidden="true" />
                      <span>{t('historyFilterClear')}</span>
                    </button>
                  )}
                </div>
                <p class="hint" id="history-filter-hint">
                  {t('historyFilterHint')}
                </p>
              </form>
              {items.length === 0 ? (
                <p class="empty" data-testid="history-filter-empty">
                  {t('historyFilterEmpty')}
                </p>
              ) : (
                <ul class="history-rows" data-testid="history-rows">
                  {items.map((s) => (
                    <HistoryRow
                      key={s.id}
                      summary={s}
                      opening={opening === s.id}
                      onOpen={() => void open(s.id)}
                      onDelete={() => setPendingDelete(s)}
                    />
                  ))}
                </ul>
              )}
              {items.length < total && (
                <div class="load-more">
                  <button
                    type="button"
                    class="btn"
                    data-testid="history-load-more"
                    aria-disabled={loading}
                    onClick={() => {
                      if (loading) return;
                      const plan = loadMorePlan(items.length);
                      void load(filter, plan.count, plan.offset, plan.append);
                    }}
                  >
                    {loading ? t('commonWorking') : t('historyLoadMore')}
                  </button>
                </div>
              )}
            </section>
          )}
        </>
      )}
      {pendingDelete && (
        <ConfirmDialog
          id="history-delete"
          title={t('historyDeleteTitle')}
          confirmLabel={t('historyDeleteConfirm')}
          cancelLabel={t('historyDeleteCancel')}
          busy={deleting}
          busyLabel={t('commonWorking')}
          onConfirm={() => void confirmDelete()}
          onCancel={() => setPendingDelete(null)}
        >
          {t('historyDeleteBody')} — <bdi dir="ltr">{cleanSiteText(pendingDelete.domain)}</bdi>
        </ConfirmDialog>
      )}
    </div>
  );
}

function HistoryRow(props: {
  summary: AuditSummary;
  opening: boolean;
  onOpen: () => void;
  onDelete: () => void;
}) {
  const { lang, t } = useText();
  const s = props.summary;
  const known = isKnownGrade(s.grade);
  return (
    // The whole row opens on a click; its domain button is the keyboard's way in.
    <li class="history-row" data-id={s.id} onClick={props.onOpen}>
      <div class="history-row-main">
        <div class="history-row-head">
          <button
            type="button"
            class="history-domain"
            title={t('historyOpenRow')}
            onClick={(event) => {
              event.stopPropagation();
              props.onOpen();
            }}
          >
            <bdi dir="ltr">{cleanSiteText(s.domain)}</bdi>
          </button>
          {known ? (
            <span class={`badge tone-${toneForGrade(s.grade as never)}`} data-testid="grade-badge" dir="ltr">
              {s.grade}
            </span>
          ) : (
            <span
              class="badge tone-neutral"
              data-testid="no-grade"
              title={s.grade ?? undefined}
              aria-description={s.grade ?? undefined}
            >
              {t('historyNoGrade')}
            </span>
          )}
          <CompletenessBadge code={s.completeness} />
          <span class="history-score">
            <span class="hint">{t('historyScore')}</span>{' '}
            <strong data-testid="row-score">{formatNumber(s.score, lang) ?? DASH}</strong>
          </span>
        </div>
        {completenessTexts(s.completeness) && (
          <p class="history-incomplete hint" data-testid="row-completeness-reason">
            {t(completenessTexts(s.completeness)!.reason)}
          </p>
        )}
        <p class="history-url">
          <bdi dir="ltr" class="url">
            {cleanSiteText(urlLine(s))}
          </bdi>
        </p>
        <p class="history-facts hint">
          <bdi>{formatDate(s.savedAt, lang) ?? s.savedAt}</bdi>
          <span>
            {t('historyCoverage')} <bdi>{formatPercent(s.coveragePercent, lang) ?? DASH}</bdi>
          </span>
          <span>
            <bdi dir="ltr">
              {formatNumber(s.passedChecks, lang)} / {formatNumber(s.totalChecks, lang)}
            </bdi>{' '}
            {t('historyChecks')}
          </span>
          <bdi>{formatBytes(s.resultBytes, lang)}</bdi>
        </p>
      </div>
      <div class="history-row-end">
        {props.opening ? (
          <span class="btn btn-icon btn-quiet" role="status" aria-label={t('compareOpening')} title={t('compareOpening')}>
            <LoaderCircle size={18} aria-hidden="true" class="spin" />
          </span>
        ) : (
          <button
            type="button"
            class="btn btn-icon btn-quiet btn-delete"
            aria-label={`${t('historyDelete')} — ${s.domain}`}
            title={t('historyDelete')}
            data-testid="history-delete"
            onClick={(event) => {
              event.stopPropagation();
              props.onDelete();
            }}
          >
            <Trash2 size={18} aria-hidden="true" />
          </button>
        )}
      </div>
    </li>
  );
}

function OutcomeCard(props: { kind: string; title: string; text: string; children: ComponentChildren }) {
  return (
    <section
      class="card failure tone-border-bad"
      aria-labelledby="history-outcome-title"
      data-testid={`history-${props.kind}`}
    >
      <h2 id="history-outcome-title">{props.title}</h2>
      <p>
        <bdi>{props.text}</bdi>
      </p>
      <div class="card-actions">{props.children}</div>
    </section>
  );
}
