import { CircleExclamationPoint, CircleCheck, Info, X } from 'lucide-preact';
import { useText } from '../i18n/useText';
import { notices } from './notices';
import { useStore } from './store';

export function NoticeArea() {
  const { lang, t } = useText();
  const list = useStore(notices.store);
  return (
    <div class="notices" role="status" aria-live="polite" aria-label={t('commonNotices')}>
      {list.map((n) => {
        const Icon = n.tone === 'good' ? CircleCheck : n.tone === 'bad' ? CircleExclamationPoint : Info;
        return (
          <div key={n.id} class={`notice tone-${n.tone}`} data-channel={n.channel}>
            <Icon size={18} aria-hidden="true" class="notice-icon" />
            <div class="notice-text">
              <p class="notice-title">{n.title(lang)}</p>
              {n.detail && (
                <p class={n.detailIsCode ? 'notice-detail code-line' : 'notice-detail'}>
                  {n.detailIsCode ? <bdi dir="ltr">{n.detail(lang)}</bdi> : n.detail(lang)}
                </p>
              )}
            </div>
            <button
              type="button"
              class="btn btn-icon btn-quiet"
              aria-label={t('commonDismiss')}
              title={t('commonDismiss')}
              onClick={() => notices.dismiss(n.id)}
            >
              <X size={16} aria-hidden="true" />
            </button>
          </div>
        );
      })}
    </div>
  );
}
