// One open channel window's state: what is shown and where it came from, the last failure, the
// busy flag and the generation counter that drops answers arriving after a close or a newer
// refresh. The core validates, stores and dates the files; this only orders the two reads.
import type { Language } from '../i18n/language';

export type ChannelName = 'news' | 'products';
export type Failure = 'unreachable' | 'malformed';

export interface NewsItem {
  id: string;
  date: string;
  tag: 'update' | 'offer' | 'product' | 'news';
  title: string;
  body: string;
  link: string | null;
}
export interface Product {
  id: string;
  nameAr: string;
  nameEn: string;
  desc: string;
  icon: string;
  url: string | null;
  badge: 'new' | 'coming' | 'featured' | null;
  thisApp: boolean;
}
export interface NewsManifest {
  version: number;
  updatedAt: string;
  items: NewsItem[];
}
export interface ProductsManifest {
  version: number;
  updatedAt: string;
  products: Product[];
}
export type Manifest = NewsManifest | ProductsManifest;

export interface Shown {
  manifest: Manifest;
  source: 'live' | 'cache';
  fetchedAt: string;
  stale: boolean;
}

export interface ChannelView {
  shown: Shown | null;
  failure: Failure | null;
  busy: boolean;
  pageUrl: string | null;
}

export interface CachedAnswer extends Shown {
  pageUrl: string;
}
export type LiveAnswer =
  | ({ ok: true; pageUrl: string } & Shown)
  | { ok: false; failure: Failure; detail: string; pageUrl: string };

export interface ChannelPlatform {
  readCache(name: ChannelName): Promise<CachedAnswer | null>;
  fetchLive(name: ChannelName): Promise<LiveAnswer>;
}

export class ChannelSession {
  private generation = 0;
  private value: ChannelView = { shown: null, failure: null, busy: false, pageUrl: null };

  constructor(
    readonly name: ChannelName,
    private platform: ChannelPlatform,
    private onChange: (view: ChannelView) => void = () => {},
  ) {}

  get view(): ChannelView {
    return this.value;
  }

  private change(patch: Partial<ChannelView>): void {
    this.value = { ...this.value, ...patch };
    this.onChange(this.value);
  }

  async refresh(): Promise<void> {
    const generation = ++this.generation;
    this.change({ busy: true, failure: null });
    let cached: CachedAnswer | null = null;
    try {
      cached = await this.platform.readCache(this.name);
    } catch {
      cached = null; // a copy that cannot be read counts as none
    }
    if (generation !== this.generation) return;
    if (cached) {
      const { pageUrl, ...shown } = cached;
      this.change({ shown, pageUrl });
    }
    let live: LiveAnswer;
    try {
      live = await this.platform.fetchLive(this.name);
    } catch (error) {
      live = { ok: false, failure: 'unreachable', detail: String(error), pageUrl: '' };
    }
    if (generation !== this.generation) return;
    if (live.ok) {
      const { ok: _ok, pageUrl, ...shown } = live;
      this.change({ busy: false, shown, pageUrl });
    } else {
      this.change({
        busy: false,
        failure: live.failure,
        ...(live.pageUrl ? { pageUrl: live.pageUrl } : {}),
      });
    }
  }

  // Closing advances the generation, so answers still on their way are dropped.
  close(): void {
    this.generation += 1;
  }
}

export const TAG_LABELS: Record<NewsItem['tag'], { ar: string; en: string }> = {
  update: { ar: 'تحديث', en: 'Update' },
  offer: { ar: 'عرض', en: 'Offer' },
  product: { ar: 'منتج', en: 'Product' },
  news: { ar: 'خبر', en: 'News' },
};

export const BADGE_LABELS: Record<NonNullable<Product['badge']>, { ar: string; en: string }> = {
  new: { ar: 'جديد', en: 'New' },
  coming: { ar: 'قريباً', en: 'Coming' },
  featured: { ar: 'مميّز', en: 'Featured' },
};

// Plain text, one line per present part.
export function newsCopyText(item: NewsItem, lang: Language): string {
  const lines = [item.title];
  if (item.date) lines.push(item.date);
  lines.push(TAG_LABELS[item.tag][lang]);
  if (item.body) lines.push(item.body);
  if (item.link) lines.push(item.link);
  return lines.join('\n');
}

export function productCopyText(product: Product, lang: Language): string {
  const lines = [lang === 'ar' ? product.nameAr : product.nameEn];
  if (product.badge) lines.push(BADGE_LABELS[product.badge][lang]);
  lines.push(product.desc);
  if (product.url) lines.push(product.url);
  return lines.join('\n');
}
