// The news and products windows and the update window against `qaymora serve`, whose channel and
// update addresses point at a small local server (the address override and the loopback
// allowance that only tests set): both languages, both window sizes, checked by axe and
// photographed.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { test } from 'node:test';

import { BAR, assertAccessible, openApp, screenshots } from './ui-support.mjs';

const NEWS = {
  version: '2',
  updated_at: '2027-03-01',
  items: [
    {
      id: 'n1',
      date: '2027-03-01',
      tag: 'update',
      title: 'إصدار 1.5 من قيمورة برو',
      body: 'تحسينات في الزحف وسرعة التقارير.\nوإصلاحات في العرض من اليمين إلى اليسار.',
      link: 'https://tarnixsoft.example/news/1',
    },
    { date: '2027-02-10', tag: 'sale', title: 'خصم لفترة محدودة', link: 'ftp://files.example/x' },
  ],
};
const PRODUCTS = {
  version: 1,
  products: [
    {
      nameAr: 'قيمورة برو 2027',
      nameEn: 'Qaymora Pro 2027',
      desc: 'Website audit in nine pillars.',
      icon: '🔍',
      url: 'https://tarnixsoft.example/qaymora',
      badge: 'featured',
    },
    { nameAr: 'ترجمان', nameEn: 'Turjuman', desc: 'Document translation.', badge: 'coming' },
    { nameEn: 'No Arabic name' },
  ],
};
const MANIFEST = {
  version: '9.0.0',
  url: 'http://127.0.0.1:1/never-downloaded.deb',
  notes: '\u202EFaster crawl\r\n\r\n  Clearer reports  \r\n',
  date: '2027-03-01T10:00:00Z',
};

// The maker's site, on 127.0.0.1: every request is logged; some answers can be switched.
function makerSite() {
  const requests = [];
  let newsBroken = false;
  const server = createServer((req, res) => {
    requests.push(req.url);
    const path = req.url.split('?')[0];
    const json = (body, status = 200) => {
      res.writeHead(status, { 'content-type': 'application/json' });
      res.end(typeof body === 'string' ? body : JSON.stringify(body));
    };
    if (path === '/news.json') return newsBroken ? json('<html>down</html>') : json(NEWS);
    if (path === '/products.json') return json(PRODUCTS);
    if (path === '/update.json') return json(MANIFEST);
    res.writeHead(404).end();
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const base = `http://127.0.0.1:${server.address().port}`;
      resolve({
        base,
        requests,
        setNewsBroken: (broken) => (newsBroken = broken),
        close: () => new Promise((r) => server.close(r)),
      });
    });
  });
}

test('the news, products and update windows in both languages', async () => {
  const site = await makerSite();
  const env = {
    QAYMORA_NEWS_URL: `${site.base}/news.json`,
    QAYMORA_PRODUCTS_URL: `${site.base}/products.json`,
    QAYMORA_UPDATE_URL: `${site.base}/update.json`,
    QAYMORA_ENDPOINTS_ALLOW_LOOPBACK: '1',
  };
  for (const lang of ['ar', 'en']) {
    const app = await openApp({ lang, serve: { env } });
    try {
      const { page } = app;
      // The launch check found the offer: the badge shows the offered version.
      await page.waitForSelector('.update-badge');
      assert.match(await page.textContent('.update-badge'), /9\.0\.0/);

      await page.click(BAR.news);
      await page.waitForSelector('.channel-item');
      const news = await page.$$eval('.channel-item', (items) => items.map((i) => i.textContent));
      assert.equal(news.length, 2);
      assert.match(news[1], lang === 'ar' ? /خبر/ : /News/, 'an unknown tag reads as news');
      assert.equal(await page.$$eval('.channel-item:nth-child(2) .channel-link', (b) => b.length), 0);
      assert.match(
        await page.textContent('.channel-source'),
        lang === 'ar' ? /من موقع الشركة/ : /From the company site/,
      );
      assert.ok(site.requests.some((u) => /^\/news\.json\?t=\d+$/.test(u)));
      await assertAccessible(page, `news-${lang}`);
      await screenshots(app, 'news', lang);
      // "Details" goes through the external-link guard to the system.
      await page.click('.channel-item:first-child .channel-link');
      await page.waitForFunction(() => true);
      await new Promise((r) => setTimeout(r, 300));
      assert.ok((await app.serve.openedUrls()).includes('https://tarnixsoft.example/news/1'));

      // A refresh that gets a broken file keeps the saved copy with the failure line.
      if (lang === 'ar') {
        site.setNewsBroken(true);
        await page.keyboard.press('Escape');
        await page.waitForSelector('dialog', { state: 'detached' });
        await page.click(BAR.news);
        await page.waitForSelector('.channel-refresh-failed');
        assert.match(await page.textContent('.channel-source'), /نسخة محفوظة على هذا الجهاز/);
        await assertAccessible(page, 'news-refresh-failed-ar');
        await screenshots(app, 'news-refresh-failed', lang);
        site.setNewsBroken(false);
      }
      await page.keyboard.press('Escape');
      await page.waitForSelector('dialog', { state: 'detached' });

      await page.click(BAR.products);
      await page.waitForSelector('.channel-item');
      const products = await page.$$eval('.channel-item', (items) => items.map((i) => i.textContent));
      assert.equal(products.length, 2, 'a product without an Arabic name is skipped');
      assert.match(products[0], lang === 'ar' ? /هذا التطبيق/ : /This app/);
      assert.doesNotMatch(products[1], lang === 'ar' ? /هذا التطبيق/ : /This app/);
      await assertAccessible(page, `products-${lang}`);
      await screenshots(app, 'products', lang);
      await page.mouse.click(5, 5);
      await page.waitForSelector('dialog', { state: 'detached' });

      await page.click('.update-badge');
      await page.waitForSelector('.update-offer');
      const notes = await page.$$eval('.update-notes p', (ps) => ps.map((p) => p.textContent));
      assert.deepEqual(notes, ['Faster crawl', '', 'Clearer reports'].map((n) => n || '\u00a0'));
      await assertAccessible(page, `update-${lang}`);
      await screenshots(app, 'update', lang);
      // Later hides the badge for this run.
      await page.click('.dialog-actions .btn:not(.btn-primary)');
      await page.keyboard.press('Escape');
      await page.waitForSelector('dialog', { state: 'detached' });
      assert.equal(await page.$('.update-badge'), null);
    } finally {
      await app.stop();
    }
  }
  await site.close();
});

test('a channel that cannot be reached, with no saved copy', async () => {
  const env = {
    QAYMORA_NEWS_URL: 'http://127.0.0.1:9/news.json',
    QAYMORA_UPDATE_URL: 'http://127.0.0.1:9/update.json',
    QAYMORA_ENDPOINTS_ALLOW_LOOPBACK: '1',
  };
  for (const lang of ['ar', 'en']) {
    const app = await openApp({ lang, serve: { env } });
    try {
      const { page } = app;
      await page.click(BAR.news);
      await page.waitForSelector('.channel-failure');
      assert.match(
        await page.textContent('.channel-failure'),
        lang === 'ar' ? /تعذّر الوصول إلى موقع الشركة/ : /Could not reach the company site/,
      );
      await assertAccessible(page, `news-unreachable-${lang}`);
      await screenshots(app, 'news-unreachable', lang);
    } finally {
      await app.stop();
    }
  }
});
