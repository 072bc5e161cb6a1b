import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

// A modal confirmation for an action that cannot be undone. Focus starts on Cancel (the safe
// choice) and returns to the opener; Escape and a click outside cancel unless the action runs.
export function ConfirmDialog(props: {
  id: string;
  title: string;
  children: ComponentChildren;
  confirmLabel: string;
  cancelLabel: string;
  busy: boolean;
  busyLabel: string;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const dialog = useRef<HTMLDialogElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const opener = document.activeElement as HTMLElement | null;
    const node = dialog.current!;
    if (!node.open) node.showModal?.();
    cancelButton.current?.focus();
    return () => {
      if (node.open) node.close?.();
      if (opener?.isConnected) opener.focus?.();
    };
  }, []);

  const cancel = () => {
    if (!props.busy) props.onCancel();
  };
  return (
    <dialog
      ref={dialog}
      class="dialog dialog-danger"
      role="alertdialog"
      aria-modal="true"
      aria-labelledby={`${props.id}-title`}
      aria-describedby={`${props.id}-text`}
      data-testid={props.id}
      onCancel={(event) => {
        event.preventDefault();
        cancel();
      }}
      onClick={(event) => {
        if (event.target === dialog.current) cancel();
      }}
    >
      <div class="dialog-body">
        <h2 id={`${props.id}-title`}>{props.title}</h2>
        <p id={`${props.id}-text`}>{props.children}</p>
        <div class="dialog-actions">
          <button
            type="button"
            class="btn btn-danger"
            data-testid={`${props.id}-confirm`}
            aria-disabled={props.busy}
            aria-busy={props.busy}
            onClick={() => !props.busy && props.onConfirm()}
          >
            {props.busy ? props.busyLabel : props.confirmLabel}
          </button>
          <button
            ref={cancelButton}
            type="button"
            class="btn"
            data-testid={`${props.id}-cancel`}
            aria-disabled={props.busy}
            onClick={cancel}
          >
            {props.cancelLabel}
          </button>
        </div>
      </div>
    </dialog>
  );
}
