// Whether a result covers what a finished audit covers, read from the core's completeness fact
// (results and history summaries carry its code). A missing code reads as complete.
import type { MessageId } from '../i18n/catalogue';
import { useText } from '../i18n/useText';

export type CompletenessCode = 'complete' | 'crawl-cancelled' | 'crawl-time-limit' | 'partial-source';

const TEXTS: Record<Exclude<CompletenessCode, 'complete'>, { label: MessageId; reason: MessageId }> = {
  'crawl-cancelled': { label: 'reportCompletenessCrawlCancelled', reason: 'reportCompletenessCrawlCancelledReason' },
  'crawl-time-limit': { label: 'reportCompletenessCrawlTimeLimit', reason: 'reportCompletenessCrawlTimeLimitReason' },
  'partial-source': { label: 'reportCompletenessPartialSource', reason: 'reportCompletenessPartialSourceReason' },
};

/** The texts of an incomplete result, or null for a complete one (or an unknown code). */
export function completenessTexts(code: string | null | undefined): { label: MessageId; reason: MessageId } | null {
  if (!code || code === 'complete') return null;
  return TEXTS[code as keyof typeof TEXTS] ?? null;
}

/** The badge of an incomplete result; nothing for a complete one. */
export function CompletenessBadge(props: { code: string | null | undefined }) {
  const { t } = useText();
  const texts = completenessTexts(props.code);
  if (!texts) return null;
  return (
    <span
      class="badge badge-incomplete"
      data-testid="completeness-badge"
      data-completeness={props.code}
      title={t(texts.reason)}
    >
      {t(texts.label)}
    </span>
  );
}
