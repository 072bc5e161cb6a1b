import { describe, expect, it } from 'vitest';
import { LINK_REFUSED, checkExternalLink } from '../src/shell/links';

describe('external-link guard', () => {
  it.each([
    ['https://qaymora.tarnixsoft.example/', 'https://qaymora.tarnixsoft.example/'],
    ['  HTTPS://Example.COM/Path  ', 'HTTPS://Example.COM/Path'],
    ['http://127.0.0.1:8080/', 'http://127.0.0.1:8080/'],
    ['mailto:hello@example.com', 'mailto:hello@example.com'],
    ['TEL:+966500000000', 'TEL:+966500000000'],
    ['whatsapp://send?phone=966500000000', 'whatsapp://send?phone=966500000000'],
    ['WhatsApp://Send?text=hi', 'WhatsApp://Send?text=hi'],
  ])('accepts %j as %j', (input, url) => {
    expect(checkExternalLink(input)).toEqual({ ok: true, url });
  });

  it.each([
    'file:///etc/passwd',
    'data:text/html,<b>x</b>',
    'javascript:alert(1)',
    'ftp://example.com/',
    'whatsapp://chat?x=1',
    'whatsapp://send',
    'https:example.com',
    '//example.com/',
    'example.com',
    '',
    '   ',
  ])('refuses %j with the link named', (input) => {
    expect(checkExternalLink(input)).toEqual({
      ok: false,
      error: LINK_REFUSED + input.trim(),
    });
  });
});
