// The top bar's update badge: shown while an offer is held and not put off, or after a failed
// install; pressing it opens the update window.
import { ArrowDownCircle, TriangleAlert } from 'lucide-preact';
import { useText } from '../i18n/useText';
import { useStore } from '../shell/store';
import { badgeOf } from './updateMachine';
import { updateOpen, updateState } from './updateStore';

export function UpdateBadge() {
  const { t } = useText();
  const state = useStore(updateState);
  const badge = badgeOf(state);
  if (!badge || !state.info) return null;
  const failed = badge === 'failed';
  return (
    <button
      type="button"
      class={`btn btn-bar update-badge ${failed ? 'tone-bad' : 'tone-good'}`}
      title={failed ? t('updateRetryTip') : t('updateBadgeTip')}
      aria-haspopup="dialog"
      onClick={() => updateOpen.set(true)}
    >
      {failed ? (
        <TriangleAlert size={16} aria-hidden="true" />
      ) : (
        <ArrowDownCircle size={16} aria-hidden="true" />
      )}
      {/* On a narrow window it becomes an icon like the other secondary buttons, its words
          and version left to its title and to assistive technology. */}
      <span class="bar-label">
        {failed ? t('updateBadgeFailed') : t('updateBadgeAvailable')}{' '}
        <bdi dir="ltr">{state.info.version}</bdi>
      </span>
    </button>
  );
}
