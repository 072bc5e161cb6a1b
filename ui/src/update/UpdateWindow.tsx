// The "App update" window, drawn from the update state in every phase.
import { Download, ExternalLink, RefreshCw, X } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import { formatBytes, formatDate } from '../format/format';
import { MixedText } from '../format/MixedText';
import { useText } from '../i18n/useText';
import { openExternal } from '../shell/links';
import { Modal } from '../shell/Modal';
import { useStore } from '../shell/store';
import { cleanNotes, closable, percentOf } from './updateMachine';
import { updateOpen, updateState, updater } from './updateStore';

export function UpdateWindow() {
  const { lang, t } = useText();
  const state = useStore(updateState);
  const canClose = closable(state);
  const close = () => updateOpen.set(false);
  const { phase, info, route } = state;
  const percent = percentOf(state.progress);
  const moving = phase === 'downloading' || phase === 'installing';
  const offerShown = info && (phase === 'available' || phase === 'installFailed');
  const notes = info ? cleanNotes(info.notes) : [];
  // Retry stays in place (not removed, not disabled) while its check runs, so the keyboard's
  // place is kept through the retry.
  const [retrying, setRetrying] = useState(false);
  useEffect(() => {
    if (phase !== 'checking') setRetrying(false);
  }, [phase]);
  const retryShown = !info && (phase === 'checkFailed' || retrying);

  return (
    <Modal labelledBy="update-title" onClose={canClose ? close : null} class="update-window">
      <div class="dialog-body">
        <div class="dialog-head">
          <h2 id="update-title">{t('updateTitle')}</h2>
          {canClose && (
            <button
              type="button"
              class="btn btn-icon btn-quiet"
              aria-label={t('updateClose')}
              title={t('updateClose')}
              onClick={close}
            >
              <X size={18} aria-hidden="true" />
            </button>
          )}
        </div>
        <div class="update-status" role="status" aria-live="polite">
          {phase === 'checking' && <p>{t('updateChecking')}</p>}
          {phase === 'current' && <p class="tone-text-good">{t('updateCurrent')}</p>}
          {phase === 'checkFailed' && (
            <div class="card tone-border-bad">
              <p class="update-heading">{t('updateCheckFailed')}</p>
              {state.reason && (
                <p class="update-reason">
                  <MixedText text={state.reason[lang]} />
                </p>
              )}
            </div>
          )}
          {phase === 'installFailed' && (
            <div class="card tone-border-bad">
              <p class="update-heading">{t('updateInstallFailed')}</p>
              <p>{t('updateRetryTip')}</p>
              {state.reason && (
                <p class="update-reason">
                  <MixedText text={state.reason[lang]} />
                </p>
              )}
            </div>
          )}
        </div>
        {offerShown && (
          <div class="update-offer">
            <p class="update-heading">{t('updateAvailable')}</p>
            <dl class="facts update-facts">
              <div>
                <dt>{t('updateYourVersion')}</dt>
                <dd>
                  <bdi dir="ltr">{info.currentVersion}</bdi>
                </dd>
              </div>
              <div>
                <dt>{t('updateAvailableVersion')}</dt>
                <dd>
                  <strong>
                    <bdi dir="ltr">{info.version}</bdi>
                  </strong>
                </dd>
              </div>
              {info.date && (
                <div>
                  <dt>{t('updatePublished')}</dt>
                  <dd>
                    <bdi>{formatDate(info.date, lang) ?? info.date}</bdi>
                  </dd>
                </div>
              )}
            </dl>
            {route === 'portable' && <p class="card tone-warn">{t('updatePortableNotice')}</p>}
            {route === 'unknown' && <p class="card tone-warn">{t('updateUnknownNotice')}</p>}
            <p class="update-heading">{t('updateNotesTitle')}</p>
            {notes.length ? (
              <div class="update-notes" dir="auto">
                {notes.map((line, i) => (
                  <p key={i} dir="auto">
                    {line || '\u00a0'}
                  </p>
                ))}
              </div>
            ) : (
              <p class="muted">{t('updateNoNotes')}</p>
            )}
            <p class="muted">{t('updateAssurance')}</p>
          </div>
        )}
        {moving && (
          <div class="update-progress">
            <p class="update-heading">
              {phase === 'downloading' ? t('updateDownloading') : t('updateInstalling')}
            </p>
            {percent !== null ? (
              <div class="progress-row">
                <progress max={100} value={percent} aria-label={t('updateProgressLabel')} />
                <bdi>{`${percent}%`}</bdi>
              </div>
            ) : (
              <p class="muted">{t('updateNoSize')}</p>
            )}
            <p>
              {t('updateDownloaded')}:{' '}
              <bdi>
                {formatBytes(state.progress.received, lang)}
                {state.progress.total !== null &&
                  ` / ${formatBytes(state.progress.total, lang)}`}
              </bdi>
            </p>
            <p class="tone-text-warn">{t('updateDoNotClose')}</p>
          </div>
        )}
        {!moving && (
          <div class="dialog-actions">
            {info && (
              <button type="button" class="btn" onClick={() => updater.later()}>
                {t('updateLater')}
              </button>
            )}
            {info && route === 'in-app' && (
              <button
                type="button"
                class="btn btn-primary"
                data-autofocus
                disabled={state.busy}
                onClick={() => void updater.install()}
              >
                <Download size={16} aria-hidden="true" />
                <span>{phase === 'installFailed' ? t('updateTryAgain') : t('updateInstall')}</span>
              </button>
            )}
            {info && route !== 'in-app' && (
              <button
                type="button"
                class="btn btn-primary"
                data-autofocus
                onClick={() => void openExternal(info.downloadPage)}
              >
                <span>{t('updateOpenDownloadPage')}</span>
                <ExternalLink size={16} aria-hidden="true" class="flip-rtl" />
              </button>
            )}
            {retryShown && (
              <button
                type="button"
                class="btn btn-primary"
                data-testid="update-retry"
                aria-disabled={phase === 'checking'}
                onClick={() => {
                  if (phase === 'checking') return;
                  setRetrying(true);
                  void updater.checkNow(true);
                }}
              >
                <RefreshCw size={16} aria-hidden="true" />
                <span>{phase === 'checking' ? t('updateChecking') : t('commonFailRetry')}</span>
              </button>
            )}
            {!info && (
              <button
                type="button"
                class={retryShown ? 'btn' : 'btn btn-primary'}
                data-autofocus
                onClick={close}
              >
                {t('updateClose')}
              </button>
            )}
          </div>
        )}
      </div>
    </Modal>
  );
}
