import { useEffect, useRef } from 'preact/hooks';
import { useText } from '../i18n/useText';
import { MAKER_NAME, PRODUCT_NAME } from './appInfo';
import { AppLogo, MakerLogo } from './Logo';

export const SPLASH_MS = 3000;

// Covers the window at start; ends after its time, or at once on a click, Enter, Space or Escape.
export function Splash(props: { onDone: () => void }) {
  const { lang, t } = useText();
  const done = useRef(false);
  const finish = () => {
    if (done.current) return;
    done.current = true;
    props.onDone();
  };
  useEffect(() => {
    const timer = setTimeout(finish, SPLASH_MS);
    const onKey = (event: KeyboardEvent) => {
      if (['Enter', ' ', 'Spacebar', 'Escape', 'Esc'].includes(event.key)) {
        event.preventDefault();
        finish();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('keydown', onKey);
    };
  }, []);
  return (
    // The whole surface answers a click; the keyboard path is the window's Enter, Space and Escape.
    <div class="splash" onClick={finish} data-testid="splash">
      <div class="splash-logos">
        <MakerLogo size={56} />
        <AppLogo size={72} />
      </div>
      <h1 class="splash-name">{PRODUCT_NAME[lang]}</h1>
      <p class="splash-maker">{MAKER_NAME[lang]}</p>
      <p class="splash-tagline">{t('splashTagline')}</p>
      <div class="splash-bar" aria-hidden="true">
        <span />
      </div>
      <p class="splash-continue">{t('splashContinue')}</p>
    </div>
  );
}
