import { afterEach, describe, expect, it, vi } from 'vitest';
import { CommandError } from '../src/bridge/bridge';
import { HttpBridge, forgetAddressToken } from '../src/bridge/http';

afterEach(() => {
  vi.unstubAllGlobals();
});

function answering(status: number, body: string) {
  const fetch = vi.fn(async (_url: string, _init: RequestInit) => new Response(body, { status }));
  vi.stubGlobal('fetch', fetch);
  return fetch;
}

describe('bundle upload of the HTTP bridge', () => {
  it('sends the raw bytes with the launch token and answers the private path', async () => {
    const fetch = answering(200, '{"ok":true,"value":{"path":"/tmp/qaymora-upload-1.json"}}');
    const file = new Blob(['{"app":"qaymora-pro"}']);
    const picked = await new HttpBridge('t0k', 'http://127.0.0.1:9').uploadBundle(file);
    expect(picked).toEqual({ path: '/tmp/qaymora-upload-1.json' });
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe('http://127.0.0.1:9/api/upload');
    expect(init.method).toBe('POST');
    expect((init.headers as Record<string, string>)['X-Qaymora-Token']).toBe('t0k');
    expect(init.body).toBe(file);
  });

  it.each([
    [200, '{"ok":false,"error":"الملفّ أكبر من السقف"}', 'الملفّ أكبر من السقف'],
    [403, 'Forbidden', 'HTTP 403: Forbidden'],
    [200, '{"ok":true,"value":{}}', 'answer without a path: {}'],
  ])('fails as the pick step on %i %s', async (status, body, reason) => {
    answering(status, body);
    const error = await new HttpBridge('t').uploadBundle(new Blob(['x'])).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CommandError);
    expect((error as CommandError).command).toBe('pick_bundle_file');
    expect((error as CommandError).reason).toBe(reason);
  });
});

describe('the launch token in the address', () => {
  it.each([
    ['http://127.0.0.1:9/?token=abc', '/'],
    ['http://127.0.0.1:9/?lang=ar&token=abc#history', '/?lang=ar#history'],
  ])('is removed from %s', (href, left) => {
    const replaceState = vi.fn();
    forgetAddressToken({ href } as Location, { state: null, replaceState } as unknown as History);
    expect(replaceState).toHaveBeenCalledWith(null, '', left);
  });

  it('leaves an address without it alone', () => {
    const replaceState = vi.fn();
    forgetAddressToken(
      { href: 'http://127.0.0.1:9/' } as Location,
      { state: null, replaceState } as unknown as History,
    );
    expect(replaceState).not.toHaveBeenCalled();
  });
});

describe('the event stream of the HTTP bridge', () => {
  it('opens without the token in its address', () => {
    const opened: string[] = [];
    vi.stubGlobal(
      'EventSource',
      class {
        constructor(url: string) {
          opened.push(url);
        }
        addEventListener() {}
      },
    );
    new HttpBridge('secret-token', 'http://127.0.0.1:9').onEvent('audit-progress', () => {});
    expect(opened).toEqual(['http://127.0.0.1:9/api/events']);
  });
});
