// Writing plain text to the clipboard, with the old copy command as a fallback for when the
// clipboard interface is missing or refuses (no focus, no permission, an old web view).
export async function copyText(
  text: string,
  doc: Document = document,
  clipboard: Pick<Clipboard, 'writeText'> | undefined = globalThis.navigator?.clipboard,
): Promise<boolean> {
  if (clipboard?.writeText) {
    try {
      await clipboard.writeText(text);
      return true;
    } catch {
      // fall through to the copy command
    }
  }
  return copyWithField(text, doc);
}

function copyWithField(text: string, doc: Document): boolean {
  const field = doc.createElement('textarea');
  field.value = text;
  field.readOnly = true;
  field.tabIndex = -1;
  field.setAttribute('aria-hidden', 'true');
  field.className = 'copy-field';
  const previous = doc.activeElement as HTMLElement | null;
  doc.body.appendChild(field);
  field.focus();
  field.select();
  let copied = false;
  try {
    copied = typeof doc.execCommand === 'function' && doc.execCommand('copy');
  } catch {
    copied = false;
  } finally {
    field.remove();
    previous?.focus?.();
  }
  return copied;
}
