// A button that copies a text it obtains at the moment of pressing, and says so.
import { Check, Copy, TriangleExclamationPoint } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../bridge/bridge';
import type { MessageId } from '../i18n/catalogue';
import { useText } from '../i18n/useText';
import { copyText } from './copy';
import { notices } from './notices';

export const COPIED_MS = 2000;

type CopyState = 'idle' | 'busy' | 'copied' | 'failed';

export function CopyButton(props: { label: MessageId; payload: () => string | Promise<string> }) {
  const { t } = useText();
  const [state, setState] = useState<CopyState>('idle');
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);

  async function press() {
    if (state === 'busy') return;
    clearTimeout(timer.current);
    setState('busy');
    let text: string;
    try {
      text = await props.payload();
    } catch (error) {
      setState('idle');
      notices.show('copy', 'bad', { title: (l) => errorText(error, l) });
      return;
    }
    if (await copyText(text)) {
      setState('copied');
      timer.current = setTimeout(() => setState('idle'), COPIED_MS);
    } else {
      setState('failed');
    }
  }

  const label = t(props.label);
  const shown = state === 'copied' ? t('copyDone') : state === 'failed' ? t('copyFailed') : label;
  const Icon = state === 'copied' ? Check : state === 'failed' ? TriangleExclamationPoint : Copy;
  return (
    <span class="copy">
      <button
        type="button"
        class={`btn btn-small copy-${state}`}
        title={label}
        aria-disabled={state === 'busy'}
        onClick={press}
      >
        <Icon size={16} aria-hidden="true" />
        <span>{shown}</span>
      </button>
      <span class="sr-only" role="status">
        {state === 'copied' ? t('copyDone') : state === 'failed' ? t('copyFailed') : ''}
      </span>
    </span>
  );
}
