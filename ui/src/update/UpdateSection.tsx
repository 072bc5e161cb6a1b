// The settings screen's "App updates" section: what the check does, a user check, the offer
// when one is held, and the assurance that data is never touched. Mount it as a section of the
// settings screen: <UpdateSection />.
import { RefreshCw } from 'lucide-preact';
import { useText } from '../i18n/useText';
import { HelpButton } from '../shell/HelpButton';
import { useStore } from '../shell/store';
import { updateOpen, updateState, updater } from './updateStore';

export function UpdateSection() {
  const { t } = useText();
  const state = useStore(updateState);
  const blocked =
    state.phase === 'checking' || state.phase === 'downloading' || state.phase === 'installing';
  return (
    <section class="card update-section" aria-labelledby="settings-update-title">
      <div class="section-head">
        <h2 id="settings-update-title">
          <RefreshCw size={18} aria-hidden="true" /> {t('settingsUpdateTitle')}
        </h2>
        <HelpButton target={{ page: 'settings', section: 'update' }} label="helpSection" />
      </div>
      <p>{t('settingsUpdateText')}</p>
      <div class="update-section-row">
        <button
          type="button"
          class="btn"
          aria-disabled={blocked}
          onClick={() => {
            // Not disabled while it works, so the keyboard's place survives the check.
            if (blocked) return;
            void updater.checkNow(true);
            updateOpen.set(true);
          }}
        >
          {state.phase === 'checking' ? t('updateChecking') : t('settingsUpdateCheck')}
        </button>
        {state.phase === 'available' && state.info && (
          <button type="button" class="btn btn-bar" onClick={() => updateOpen.set(true)}>
            <span>{t('updateAvailable')}</span> <bdi dir="ltr">{state.info.version}</bdi>
          </button>
        )}
      </div>
      <p class="muted">{t('updateAssurance')}</p>
    </section>
  );
}
