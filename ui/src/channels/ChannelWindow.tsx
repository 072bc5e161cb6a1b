// The news and products windows: where what is shown came from and how old it is, the named
// failure when nothing valid arrived, the lists with their copy buttons, refresh and the page.
import { Box, ExternalLink, Newspaper, RefreshCw, X } from 'lucide-preact';
import { useEffect, useMemo, useState } from 'preact/hooks';
import { formatDate } from '../format/format';
import type { Language } from '../i18n/language';
import { useText } from '../i18n/useText';
import { CopyButton } from '../shell/CopyButton';
import { openExternal } from '../shell/links';
import { Modal } from '../shell/Modal';
import {
  BADGE_LABELS,
  type ChannelName,
  type ChannelPlatform,
  ChannelSession,
  type ChannelView,
  type NewsManifest,
  type ProductsManifest,
  TAG_LABELS,
  newsCopyText,
  productCopyText,
} from './channelSession';

export function ChannelWindow(props: {
  name: ChannelName;
  platform: ChannelPlatform;
  onClose: () => void;
}) {
  const { lang, t } = useText();
  const [view, setView] = useState<ChannelView>({
    shown: null,
    failure: null,
    busy: false,
    pageUrl: null,
  });
  const session = useMemo(
    () => new ChannelSession(props.name, props.platform, setView),
    [props.name, props.platform],
  );
  useEffect(() => {
    void session.refresh();
    return () => session.close();
  }, [session]);

  const news = props.name === 'news';
  const titleId = `channel-title-${props.name}`;
  const { shown, failure, busy } = view;
  return (
    <Modal labelledBy={titleId} onClose={props.onClose} class="channel-window">
      <div class="dialog-body" data-channel={props.name}>
        <div class="dialog-head">
          <h2 id={titleId} class="channel-title">
            {news ? <Newspaper size={20} aria-hidden="true" /> : <Box size={20} aria-hidden="true" />}
            {news ? t('newsTitle') : t('productsTitle')}
          </h2>
          <button
            type="button"
            class="btn btn-icon btn-quiet"
            aria-label={t('channelsClose')}
            title={t('channelsClose')}
            onClick={props.onClose}
          >
            <X size={18} aria-hidden="true" />
          </button>
        </div>
        <div class="channel-content" aria-busy={busy ? 'true' : 'false'}>
          {shown && (
            <div class="channel-source chips">
              <span class={`chip ${shown.source === 'live' ? 'tone-good' : 'tone-neutral'}`}>
                {shown.source === 'live' ? t('channelsSourceLive') : t('channelsSourceCache')}
              </span>
              <span class="channel-fetched">
                {t('channelsFetchedAt')}: <bdi>{formatDate(shown.fetchedAt, lang) ?? shown.fetchedAt}</bdi>
              </span>
              {shown.stale && <span class="chip tone-warn">{t('channelsStale')}</span>}
            </div>
          )}
          {shown && failure && (
            <p class="channel-refresh-failed tone-text-warn" role="status">
              {t('channelsRefreshFailed')}
            </p>
          )}
          {!shown && busy && (
            <p class="muted" role="status">
              {t('channelsFetching')}
            </p>
          )}
          {!shown && !busy && failure && (
            <div class="card tone-border-bad channel-failure" role="status">
              <p class="update-heading">
                {failure === 'unreachable'
                  ? t('channelsUnreachableTitle')
                  : t('channelsMalformedTitle')}
              </p>
              <p>
                {failure === 'unreachable' ? t('channelsUnreachableText') : t('channelsMalformedText')}
              </p>
              <p class="muted">{t('channelsNoCopy')}</p>
            </div>
          )}
          {shown && news && <NewsList manifest={shown.manifest as NewsManifest} lang={lang} />}
          {shown && !news && (
            <ProductList manifest={shown.manifest as ProductsManifest} lang={lang} />
          )}
        </div>
        <div class="dialog-actions">
          <button
            type="button"
            class="btn"
            disabled={busy}
            onClick={() => void session.refresh()}
          >
            <RefreshCw size={16} aria-hidden="true" />
            <span>
              {busy ? t('channelsRefreshing') : news ? t('newsRefresh') : t('productsRefresh')}
            </span>
          </button>
          <button
            type="button"
            class="btn"
            disabled={!view.pageUrl}
            onClick={() => view.pageUrl && void openExternal(view.pageUrl)}
          >
            <span>{t('channelsOpenPage')}</span>
            <ExternalLink size={16} aria-hidden="true" class="flip-rtl" />
          </button>
        </div>
      </div>
    </Modal>
  );
}

function NewsList(props: { manifest: NewsManifest; lang: Language }) {
  const { t } = useText();
  const { items } = props.manifest;
  if (items.length === 0) {
    return (
      <div class="card channel-empty">
        <p class="update-heading">{t('newsEmptyTitle')}</p>
        <p>{t('newsEmptyText')}</p>
      </div>
    );
  }
  return (
    <>
      {props.lang === 'en' && <p class="muted">{t('newsArabicNote')}</p>}
      <ul class="channel-list">
        {items.map((item) => (
          <li key={item.id} class="card channel-item">
            <div class="channel-item-head">
              <span class="chip chip-plain">{TAG_LABELS[item.tag][props.lang]}</span>
              {item.date && <bdi class="muted">{item.date}</bdi>}
              <span class="channel-item-end">
                <CopyButton label="newsCopy" payload={() => newsCopyText(item, props.lang)} />
              </span>
            </div>
            <h3 dir="rtl" class="channel-item-title">
              {item.title}
            </h3>
            {item.body && (
              <p dir="rtl" class="channel-item-body">
                {item.body}
              </p>
            )}
            {item.link && (
              <button type="button" class="btn btn-small channel-link" onClick={() => void openExternal(item.link!)}>
                <span>{t('newsDetails')}</span>
                <ExternalLink size={14} aria-hidden="true" class="flip-rtl" />
              </button>
            )}
          </li>
        ))}
      </ul>
    </>
  );
}

function ProductList(props: { manifest: ProductsManifest; lang: Language }) {
  const { t } = useText();
  return (
    <ul class="channel-list">
      {props.manifest.products.map((product) => (
        <li key={product.id} class="card channel-item">
          <div class="channel-item-head">
            <span class="product-icon" aria-hidden="true">
              {product.icon || <Box size={20} />}
            </span>
            <h3 class="channel-item-title" dir="auto">
              {props.lang === 'ar' ? product.nameAr : product.nameEn}
            </h3>
            {product.badge && (
              <span class="chip tone-neutral">{BADGE_LABELS[product.badge][props.lang]}</span>
            )}
            {product.thisApp && <span class="chip tone-good">{t('productsThisApp')}</span>}
            <span class="channel-item-end">
              <CopyButton
                label="productsCopy"
                payload={() => productCopyText(product, props.lang)}
              />
            </span>
          </div>
          {product.desc && (
            <p class="channel-item-body" dir="auto">
              {product.desc}
            </p>
          )}
          {product.url && (
            <button
              type="button"
              class="btn btn-small channel-link"
              onClick={() => void openExternal(product.url!)}
            >
              <span>{t('productsVisit')}</span>
              <ExternalLink size={14} aria-hidden="true" class="flip-rtl" />
            </button>
          )}
        </li>
      ))}
    </ul>
  );
}
