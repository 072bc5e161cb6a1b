// Whether the typed text is an address the audit accepts, by the same rules as the core:
// a missing scheme means https, only http and https, a host with a dot or one of the three
// local machine names. The browser's URL parser is the WHATWG one the core follows.
const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;
const LOCAL_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]']);
// Code points a domain may not hold. Some engines percent-encode them into the host instead of
// refusing the address, as the URL Standard (and the core) does.
const FORBIDDEN_IN_DOMAIN = /[\u0000-\u0020#%/:<>?@[\\\]^|\u007f]/;

export function normalizeUrl(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  let url: URL;
  try {
    url = new URL(HAS_SCHEME.test(trimmed) ? trimmed : `https://${trimmed}`);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (!url.hostname.startsWith('[') && FORBIDDEN_IN_DOMAIN.test(url.hostname)) return null;
  if (!LOCAL_HOSTS.has(url.hostname) && !url.hostname.includes('.')) return null;
  return url.href;
}
