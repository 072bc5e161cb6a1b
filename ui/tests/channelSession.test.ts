import { describe, expect, it } from 'vitest';
import {
  type CachedAnswer,
  type ChannelPlatform,
  ChannelSession,
  type LiveAnswer,
  type NewsItem,
  type Product,
  newsCopyText,
  productCopyText,
} from '../src/channels/channelSession';

const NEWS = { version: 1, updatedAt: '', items: [] };
const cached = (stale: boolean): CachedAnswer => ({
  source: 'cache',
  fetchedAt: '2027-01-01T00:00:00.000Z',
  stale,
  manifest: NEWS,
  pageUrl: 'https://p.example/news',
});
const live: LiveAnswer = {
  ok: true,
  source: 'live',
  fetchedAt: '2027-01-02T00:00:00.000Z',
  stale: false,
  manifest: { ...NEWS, version: 2 },
  pageUrl: 'https://p.example/news',
};

// Answers the test releases by hand.
function deferredPlatform() {
  const caches: Array<(a: CachedAnswer | null) => void> = [];
  const lives: Array<(a: LiveAnswer) => void> = [];
  const platform: ChannelPlatform = {
    readCache: () => new Promise((r) => caches.push(r)),
    fetchLive: () => new Promise((r) => lives.push(r)),
  };
  const tick = () => new Promise((r) => setTimeout(r, 0));
  return { platform, caches, lives, tick };
}

describe('channel refresh', () => {
  it('shows the cached copy first, then the live one', async () => {
    const d = deferredPlatform();
    const s = new ChannelSession('news', d.platform);
    const run = s.refresh();
    expect(s.view.busy).toBe(true);
    d.caches[0](cached(false));
    await d.tick();
    expect(s.view.shown?.source).toBe('cache');
    expect(s.view.busy).toBe(true);
    d.lives[0](live);
    await run;
    expect(s.view).toMatchObject({ busy: false, failure: null, shown: { source: 'live' } });
  });

  it('a stale copy stays on screen after a failed refresh, with the failure', async () => {
    const d = deferredPlatform();
    const s = new ChannelSession('news', d.platform);
    const run = s.refresh();
    d.caches[0](cached(true));
    await d.tick();
    d.lives[0]({ ok: false, failure: 'unreachable', detail: 'x', pageUrl: 'https://p.example/n' });
    await run;
    expect(s.view.shown).toMatchObject({ source: 'cache', stale: true });
    expect(s.view.failure).toBe('unreachable');
    expect(s.view.busy).toBe(false);
  });

  it('a failed cache read counts as no copy; a failed command is unreachable', async () => {
    const s = new ChannelSession('products', {
      readCache: async () => {
        throw new Error('disk');
      },
      fetchLive: async () => {
        throw new Error('bridge');
      },
    });
    await s.refresh();
    expect(s.view).toMatchObject({ shown: null, failure: 'unreachable', busy: false });
  });

  it('a closed window or a newer refresh drops late answers', async () => {
    const d = deferredPlatform();
    const s = new ChannelSession('news', d.platform);
    const first = s.refresh();
    d.caches[0](null);
    await d.tick();
    s.close();
    d.lives[0](live);
    await first;
    expect(s.view.shown).toBeNull();
    expect(s.view.busy).toBe(true);

    const second = s.refresh();
    const third = s.refresh();
    d.caches[1](cached(false));
    d.caches[2](null);
    await d.tick();
    expect(s.view.shown).toBeNull(); // the second refresh's cache answer came too late
    d.lives[0]({ ok: false, failure: 'malformed', detail: '', pageUrl: '' });
    await second;
    expect(s.view.failure).toBeNull();
    d.lives[1]({ ok: false, failure: 'malformed', detail: '', pageUrl: '' });
    await third;
    expect(s.view.failure).toBe('malformed');
  });
});

describe('copy payloads', () => {
  const item: NewsItem = {
    id: 'a',
    date: '2027-01-01',
    tag: 'offer',
    title: 'Title',
    body: 'Body',
    link: 'https://x.example',
  };
  it.each([
    [item, 'en', 'Title\n2027-01-01\nOffer\nBody\nhttps://x.example'],
    [{ ...item, date: '', body: '', link: null }, 'ar', 'Title\nعرض'],
  ] as const)('news %#', (news, lang, expected) => {
    expect(newsCopyText(news, lang)).toBe(expected);
  });
  const product: Product = {
    id: 'p',
    nameAr: 'منتج',
    nameEn: 'Product',
    desc: 'Desc',
    icon: '',
    url: 'https://p.example',
    badge: 'coming',
    thisApp: false,
  };
  it.each([
    [product, 'ar', 'منتج\nقريباً\nDesc\nhttps://p.example'],
    [{ ...product, badge: null, url: null }, 'en', 'Product\nDesc'],
  ] as const)('product %#', (p, lang, expected) => {
    expect(productCopyText(p, lang)).toBe(expected);
  });
});
