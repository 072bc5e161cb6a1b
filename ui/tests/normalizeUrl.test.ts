import { describe, expect, it } from 'vitest';
import { normalizeUrl } from '../src/audit/normalizeUrl';

describe('the audit field accepts what the core accepts', () => {
  it.each([
    ['example.com', 'https://example.com/'],
    ['  Example.COM/a?b#c ', 'https://example.com/a?b#c'],
    ['localhost:8080', 'https://localhost:8080/'],
    ['http://127.0.0.1:9/x', 'http://127.0.0.1:9/x'],
    ['http://[::1]/', 'http://[::1]/'],
    ['HTTP://demo.qaymora.test', 'http://demo.qaymora.test/'],
    ['مثال.السعودية', 'https://xn--mgbh0fb.xn--mgberp4a5d4ar/'],
    ['ftp://example.com', null],
    ['intranet', null],
    ['', null],
    ['   ', null],
    ['https://', null],
    ['http://exa mple.com', null],
    ['http://exa%20mple.com/', null],
    ['http://a<b.com/', null],
  ])('%j → %j', (input, expected) => {
    expect(normalizeUrl(input)).toBe(expected);
  });
});
