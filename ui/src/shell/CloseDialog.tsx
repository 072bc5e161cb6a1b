import { useEffect, useRef, useState } from 'preact/hooks';
import { bridge, errorText, invoke } from '../bridge/bridge';
import { useText } from '../i18n/useText';
import { closeOpen } from './navigation';

type Phase = 'ask' | 'working' | 'failed';

// Asks before the window closes and takes the automatic backup first. A failed backup never
// traps the user: the second confirm closes without one. Cancel (button, Escape, a click
// outside) closes the dialog; a backup that finishes after that is ignored.
export function CloseDialog() {
  const { lang, t } = useText();
  const dialog = useRef<HTMLDialogElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  const [phase, setPhase] = useState<Phase>('ask');
  const [reason, setReason] = useState('');
  const live = useRef(true);

  useEffect(() => {
    const opener = document.activeElement as HTMLElement | null;
    const node = dialog.current!;
    if (!node.open) node.showModal?.();
    cancelButton.current?.focus();
    live.current = true;
    return () => {
      live.current = false;
      if (node.open) node.close?.();
      opener?.focus?.();
    };
  }, []);

  const cancel = () => closeOpen.set(false);
  const destroy = () => bridge().closeWindow?.();

  const confirm = async () => {
    if (phase === 'working') return;
    if (phase === 'failed') {
      destroy();
      return;
    }
    setPhase('working');
    try {
      // No keep count: the core uses the saved setting. A null answer (nothing to back up)
      // closes as a success does.
      await invoke('save_auto_backup', {});
      if (live.current) destroy();
    } catch (error) {
      if (!live.current) return;
      setReason(errorText(error, lang));
      setPhase('failed');
    }
  };

  return (
    <dialog
      ref={dialog}
      class="dialog"
      data-testid="close-dialog"
      aria-labelledby="close-title"
      aria-describedby="close-question"
      onCancel={(event) => {
        event.preventDefault();
        cancel();
      }}
      onClick={(event) => {
        if (event.target === dialog.current) cancel();
      }}
    >
      <div class="dialog-body">
        <div class="dialog-head">
          <h2 id="close-title">{t('exitTitle')}</h2>
        </div>
        <p id="close-question">{t('exitQuestion')}</p>
        <p class="close-note">{t('exitNote')}</p>
        {phase === 'working' && (
          <p role="status" data-testid="close-status">
            {t('exitWorking')}
          </p>
        )}
        {phase === 'failed' && (
          <div role="alert" class="close-failure" data-testid="close-failure">
            <p>{t('exitBackupFailed')}</p>
            <p class="close-reason" dir="auto">
              {reason}
            </p>
          </div>
        )}
        <div class="dialog-actions">
          <button ref={cancelButton} type="button" class="btn" onClick={cancel}>
            {t('exitCancel')}
          </button>
          <button
            type="button"
            class="btn btn-primary"
            data-testid="close-confirm"
            disabled={phase === 'working'}
            aria-busy={phase === 'working' ? 'true' : undefined}
            onClick={() => void confirm()}
          >
            {phase === 'working'
              ? t('commonWorking')
              : phase === 'failed'
                ? t('exitWithoutBackup')
                : t('exitConfirm')}
          </button>
        </div>
      </div>
    </dialog>
  );
}
