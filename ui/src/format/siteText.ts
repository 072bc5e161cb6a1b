// Text that came from an audited site is data: invisible and direction-control characters are
// removed, control characters become spaces, white space collapses. Same rules as the core.
export const UNPRINTABLE = '(غير قابل للطبع | unprintable)';

const INVISIBLE = /[\u00ad\u061c\u180e\u200b-\u200f\u202a-\u202e\u2060-\u2064\u2066-\u2069\ufeff]/g;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/g;
// JavaScript's \s is the core's white-space set.
const SPACES = /\s+/g;

export function cleanSiteText(text: string): string {
  const cleaned = text.replace(INVISIBLE, '').replace(CONTROL, ' ').replace(SPACES, ' ').trim();
  return cleaned === '' ? UNPRINTABLE : cleaned;
}
