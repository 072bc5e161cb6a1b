import { FlaskConical, Play } from 'lucide-preact';
import { useEffect, useRef } from 'preact/hooks';
import { errorText } from '../bridge/bridge';
import { useText } from '../i18n/useText';
import { ResultView } from '../result/ResultView';
import { SourceCard } from '../result/SourceCard';
import { useStore } from '../shell/store';
import {
  SAMPLE_SITE_URL,
  auditInput,
  auditState,
  listenForProgress,
  refuseInvalid,
  runAudit,
} from './auditRun';
import { CrawlPanel } from './CrawlPanel';
import { normalizeUrl } from './normalizeUrl';

export function AuditScreen() {
  const { lang, t } = useText();
  const state = useStore(auditState);
  const input = useStore(auditInput);
  const runButton = useRef<HTMLButtonElement>(null);
  const valid = normalizeUrl(input.url) !== null;
  const canRun = valid && !state.running;

  useEffect(listenForProgress, []);

  // The crawl panel goes away with its Cancel button; keep the keyboard where it was.
  useEffect(() => {
    if (!state.running && document.activeElement === document.body) runButton.current?.focus();
  }, [state.running]);

  const start = (url = input.url) => runAudit(url, input.allowInsecure);
  const view = state.view;

  return (
    <div class="audit-screen">
      <section class="card audit-form" aria-labelledby="audit-title">
        <h1 id="audit-title">{t('auditTitle')}</h1>
        <label for="audit-url" class="field-label">
          {t('auditUrlLabel')}
        </label>
        <div class="url-row">
          <input
            id="audit-url"
            class="url-input"
            type="text"
            dir="ltr"
            inputMode="url"
            autocomplete="url"
            spellcheck={false}
            placeholder="example.com"
            value={input.url}
            aria-invalid={input.url.trim() !== '' && !valid}
            onInput={(e) => auditInput.set({ ...input, url: e.currentTarget.value })}
            onKeyDown={(e) => {
              if (e.key !== 'Enter') return;
              e.preventDefault();
              if (canRun) start();
              else if (!valid && input.url.trim() !== '') refuseInvalid();
            }}
          />
          <button
            ref={runButton}
            type="button"
            class="btn btn-primary"
            data-testid="run"
            aria-disabled={!canRun}
            onClick={() => canRun && start()}
          >
            <Play size={16} aria-hidden="true" class="flip-rtl" />
            <span>{state.running ? t('auditRunning') : t('auditRun')}</span>
          </button>
          <button
            type="button"
            class="btn"
            data-testid="sample"
            aria-disabled={state.running}
            onClick={() => {
              if (state.running) return;
              auditInput.set({ ...input, url: SAMPLE_SITE_URL });
              start(SAMPLE_SITE_URL);
            }}
          >
            <FlaskConical size={16} aria-hidden="true" />
            <span>{t('auditSample')}</span>
          </button>
        </div>
        <label class="check">
          <input
            type="checkbox"
            checked={input.allowInsecure}
            onChange={(e) => auditInput.set({ ...input, allowInsecure: e.currentTarget.checked })}
          />
          <span>{t('auditInsecure')}</span>
        </label>
      </section>

      {state.running && <CrawlPanel progress={state.progress} cancelling={state.cancelling} startedAt={state.startedAt} />}

      {!state.running && view.kind === 'none' && <p class="empty">{t('auditEmpty')}</p>}
      {view.kind === 'invalid-url' && <FailureCard text={t('auditInvalidUrl')} />}
      {view.kind === 'failed' && <FailureCard text={errorText(view.error, lang)} />}
      {view.kind === 'cancelled' && (
        <section class="card" aria-labelledby="cancelled-title" data-testid="cancelled">
          <h2 id="cancelled-title">{t('auditCancelledTitle')}</h2>
          <p>{t('auditCancelledText')}</p>
        </section>
      )}
      {view.kind === 'unreachable' && (
        <SourceCard source={view.source} heading="sourceUnreachableTitle" failure={view.failure} />
      )}
      {view.kind === 'audited' && <ResultView key={view.result} result={view.result} />}
    </div>
  );
}

function FailureCard(props: { text: string }) {
  const { t } = useText();
  return (
    <section class="card failure tone-border-bad" aria-labelledby="failure-title" data-testid="failure">
      <h2 id="failure-title">{t('auditFailed')}</h2>
      <p>
        <bdi>{props.text}</bdi>
      </p>
    </section>
  );
}
