import { CircleQuestionMark } from 'lucide-preact';
import type { MessageId } from '../i18n/catalogue';
import { useText } from '../i18n/useText';
import { type HelpTarget, helpBusy, openHelp } from './help';
import { useStore } from './store';

// The small "help for this section" button, or the top bar's help button with a label.
export function HelpButton(props: {
  target: HelpTarget;
  label?: MessageId;
  withText?: boolean;
  class?: string;
}) {
  const { lang, t } = useText();
  const busy = useStore(helpBusy);
  const label = t(props.label ?? 'helpSection');
  return (
    <button
      type="button"
      class={props.class ?? 'btn btn-icon btn-quiet'}
      title={label}
      aria-label={props.withText ? undefined : label}
      aria-disabled={busy}
      onClick={() => openHelp(props.target, lang)}
    >
      <CircleQuestionMark size={18} aria-hidden="true" />
      {props.withText && <span class="bar-label">{label}</span>}
    </button>
  );
}
