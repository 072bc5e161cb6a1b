import { ExternalLink, X } from 'lucide-preact';
import { useEffect, useRef } from 'preact/hooks';
import { useText } from '../i18n/useText';
import { MAKER_NAME, PRODUCT_NAME, appInfo } from './appInfo';
import { openExternal } from './links';
import { AppLogo } from './Logo';
import { aboutOpen } from './navigation';
import { useStore } from './store';

// The About window: a modal dialog; Escape, a click outside or "Close" closes it, and focus
// returns to the button that opened it.
export function About() {
  const { lang, t } = useText();
  const info = useStore(appInfo);
  const dialog = useRef<HTMLDialogElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const opener = document.activeElement as HTMLElement | null;
    const node = dialog.current!;
    if (!node.open) node.showModal?.();
    closeButton.current?.focus();
    return () => {
      if (node.open) node.close?.();
      opener?.focus?.();
    };
  }, []);

  const close = () => aboutOpen.set(false);
  return (
    <dialog
      ref={dialog}
      class="dialog"
      aria-labelledby="about-title"
      onCancel={(event) => {
        event.preventDefault();
        close();
      }}
      onClick={(event) => {
        // A click on the backdrop lands on the dialog element itself.
        if (event.target === dialog.current) close();
      }}
    >
      <div class="dialog-body">
        <div class="dialog-head">
          <h2 id="about-title">{t('aboutTitle')}</h2>
          <button
            type="button"
            class="btn btn-icon btn-quiet"
            aria-label={t('aboutClose')}
            title={t('aboutClose')}
            onClick={close}
          >
            <X size={18} aria-hidden="true" />
          </button>
        </div>
        <div class="about-brand">
          <AppLogo size={48} />
          <div>
            <p class="about-name">{PRODUCT_NAME[lang]}</p>
            <p class="about-tagline">{t('splashTagline')}</p>
          </div>
        </div>
        <p>{t('aboutSummary')}</p>
        <dl class="facts about-facts">
          <div>
            <dt>{t('aboutVersion')}</dt>
            <dd>
              <bdi dir="ltr">{info.version}</bdi>
            </dd>
          </div>
          {info.engineVersion && (
            <div>
              <dt>{t('aboutEngineVersion')}</dt>
              <dd>
                <bdi dir="ltr">{info.engineVersion}</bdi>
              </dd>
            </div>
          )}
          <div>
            <dt>{t('aboutMaker')}</dt>
            <dd>{MAKER_NAME[lang]}</dd>
          </div>
        </dl>
        <div class="dialog-actions">
          <button type="button" class="btn" onClick={() => openExternal(info.productPage)}>
            <span>{t('aboutProductPage')}</span>
            <ExternalLink size={16} aria-hidden="true" class="flip-rtl" />
          </button>
          <button ref={closeButton} type="button" class="btn btn-primary" onClick={close}>
            {t('aboutClose')}
          </button>
        </div>
      </div>
    </dialog>
  );
}
