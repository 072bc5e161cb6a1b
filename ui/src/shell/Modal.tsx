// A modal window: focus moves in when it opens and back to its opener when it closes; Escape
// and a click on the backdrop close it unless `onClose` is null (a window that must stay open).
import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

export function Modal(props: {
  labelledBy: string;
  onClose: (() => void) | null;
  class?: string;
  children: ComponentChildren;
}) {
  const dialog = useRef<HTMLDialogElement>(null);
  const closeRef = useRef(props.onClose);
  closeRef.current = props.onClose;

  useEffect(() => {
    const opener = document.activeElement as HTMLElement | null;
    const node = dialog.current!;
    if (!node.open) node.showModal?.();
    (node.querySelector('[data-autofocus]') as HTMLElement | null)?.focus();
    return () => {
      if (node.open) node.close?.();
      opener?.focus?.();
    };
  }, []);

  return (
    <dialog
      ref={dialog}
      class={`dialog ${props.class ?? ''}`}
      aria-labelledby={props.labelledBy}
      onCancel={(event) => {
        event.preventDefault();
        closeRef.current?.();
      }}
      onClick={(event) => {
        if (event.target === dialog.current) closeRef.current?.();
      }}
    >
      {props.children}
    </dialog>
  );
}
