// A modal window: focus moves in when it opens and back to its opener when it closes; Escape
// and a click on the backdrop close it unless `onClose` is null (a window that must stay open).
import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

// Back to the opener; when it is gone or can no longer take focus (a badge that disappeared, a
// button disabled meanwhile), to the current screen's heading rather than to nothing.
function returnFocus(opener: HTMLElement | null): void {
  if (opener && opener !== document.body && opener.isConnected && !opener.matches(':disabled')) {
    opener.focus();
    if (document.activeElement === opener) return;
  }
  const heading = document.querySelector<HTMLElement>('#main .screen:not([hidden]) h1, #main .screen:not([hidden]) h2');
  if (!heading) return;
  if (!heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1');
  heading.focus();
}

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
      returnFocus(opener);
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
