import { Box, ExternalLink, Info, Languages, Newspaper } from 'lucide-preact';
import { channelOpen } from '../channels/channelStore';
import { UpdateBadge } from '../update/UpdateBadge';
import { useText } from '../i18n/useText';
import { switchLanguage } from '../i18n/language';
import { MAKER_NAME, PRODUCT_NAME, appInfo } from './appInfo';
import { HelpButton } from './HelpButton';
import { openExternal } from './links';
import { AppLogo } from './Logo';
import { aboutOpen, currentScreen, navigate } from './navigation';
import { SCREENS, helpTargetFor } from './screens';
import { useStore } from './store';

export function TopBar() {
  const { lang, t } = useText();
  const screen = useStore(currentScreen);
  const info = useStore(appInfo);
  return (
    <header class="topbar">
      <div class="brand">
        <AppLogo />
        <div class="brand-names">
          <span class="brand-name">{PRODUCT_NAME[lang]}</span>
          <span class="brand-maker">{MAKER_NAME[lang]}</span>
        </div>
      </div>
      <nav class="nav" aria-label={t('navScreens')}>
        {SCREENS.map((s) => (
          <button
            key={s.id}
            type="button"
            class="btn btn-nav"
            aria-current={screen === s.id ? 'page' : undefined}
            title={t(s.label)}
            onClick={() => navigate(s.id)}
          >
            <s.icon size={18} aria-hidden="true" />
            <span class="bar-label">{t(s.label)}</span>
          </button>
        ))}
      </nav>
      <div class="bar-end">
        <UpdateBadge />
        <button
          type="button"
          class="btn btn-bar btn-icon"
          title={t('navNews')}
          aria-label={t('navNews')}
          aria-haspopup="dialog"
          onClick={() => channelOpen.set('news')}
        >
          <Newspaper size={18} aria-hidden="true" />
        </button>
        <button
          type="button"
          class="btn btn-bar btn-icon"
          title={t('navProducts')}
          aria-label={t('navProducts')}
          aria-haspopup="dialog"
          onClick={() => channelOpen.set('products')}
        >
          <Box size={18} aria-hidden="true" />
        </button>
        <HelpButton
          target={helpTargetFor(screen)}
          label="navHelp"
          withText
          class="btn btn-bar"
        />
        <button
          type="button"
          class="btn btn-bar"
          title={t('navAbout')}
          aria-haspopup="dialog"
          onClick={() => aboutOpen.set(true)}
        >
          <Info size={18} aria-hidden="true" />
          <span class="bar-label">{t('navAbout')}</span>
        </button>
        <button
          type="button"
          class="btn btn-bar"
          title={t('navMakerTitle')}
          onClick={() => openExternal(info.productPage)}
        >
          <span class="bar-label">{MAKER_NAME[lang]}</span>
          <ExternalLink size={16} aria-hidden="true" class="flip-rtl" />
        </button>
        <button
          type="button"
          class="btn btn-bar btn-lang"
          title={t('navLanguageTitle')}
          onClick={switchLanguage}
        >
          <Languages size={18} aria-hidden="true" />
          <span lang={lang === 'ar' ? 'en' : 'ar'}>{t('navLanguage')}</span>
        </button>
      </div>
    </header>
  );
}
