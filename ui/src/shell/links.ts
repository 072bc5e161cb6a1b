// Outside links open in the system's application for their scheme, never inside the window, and
// only for a few schemes.
import { errorText, invoke } from '../bridge/bridge';
import { t } from '../i18n/catalogue';
import { notices } from './notices';

const ALLOWED_PREFIXES = ['http://', 'https://', 'mailto:', 'tel:', 'whatsapp://send?'];

export const LINK_REFUSED =
  'رابط خارجي مرفوض (يُسمح بـ http/https/mailto/tel و whatsapp://send? فقط): ';

export type LinkCheck = { ok: true; url: string } | { ok: false; error: string };

const asciiLower = (text: string) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());

export function checkExternalLink(text: string): LinkCheck {
  const url = text.trim();
  const lower = asciiLower(url);
  if (ALLOWED_PREFIXES.some((prefix) => lower.startsWith(prefix))) return { ok: true, url };
  return { ok: false, error: LINK_REFUSED + url };
}

// Opens the link through the core; a refusal or a failure becomes a notice.
export async function openExternal(text: string): Promise<boolean> {
  const check = checkExternalLink(text);
  try {
    if (!check.ok) throw new Error(check.error);
    await invoke('open_external', { url: check.url });
    return true;
  } catch (error) {
    notices.show('link', 'bad', {
      title: (lang) => t(lang, 'commonLinkFailed'),
      detail: (lang) => errorText(error, lang),
    });
    return false;
  }
}
