// Every control of the audit screen and the top bar reached and worked with the keyboard alone,
// in a sensible order, with a visible focus ring; the About window takes and returns the focus.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  BAR,
  download,
  openApp,
} from './ui-support.mjs';

// What has the focus: its role-ish tag and its accessible text.
const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    const name =
      e.getAttribute('aria-label') ?? e.getAttribute('title') ?? e.labels?.[0]?.textContent ?? e.textContent.trim();
    const kind = e.tagName === 'INPUT' ? `input[${e.type}]` : e.tagName.toLowerCase();
    return `${kind}:${e.id || name}`;
  });

// The focus ring as drawn: a visible 2px outline.
const ring = (page) =>
  page.evaluate(() => {
    const s = getComputedStyle(document.activeElement);
    return `${s.outlineStyle} ${s.outlineWidth}`;
  });

async function tabTo(page, predicate, limit = 80) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate(predicate)) return;
  }
  assert.fail(`no focusable element matched ${predicate}`);
}

test('the audit screen and the top bar work from the keyboard alone', async () => {
  const app = await openApp({ lang: 'ar' });
  try {
    const { page } = app;
    // After the splash the keyboard is in the address field.
    assert.equal(await focused(page), 'input[text]:audit-url');

    // Tab order: the top bar in reading order, then the form (walked back and forth from the
    // address field).
    // The navigation holds one button per screen, in the order of the screens table.
    const screens = await page.$$eval('.nav .btn-nav', (buttons) =>
      buttons.map((b) => `button:${b.getAttribute('aria-label') ?? b.getAttribute('title') ?? b.textContent.trim()}`),
    );
    assert.equal(screens[0], 'button:التدقيق');
    assert.ok(screens.includes('button:المقارنة'), `no compare screen in ${screens}`);
    const back = [];
    for (let i = 0; i < screens.length + 6; i++) {
      await page.keyboard.press('Shift+Tab');
      back.push(await focused(page));
      assert.equal(await ring(page), 'solid 2px', `no focus ring on ${back.at(-1)}`);
    }
    await page.focus('#audit-url');
    const order = [...back.reverse(), await focused(page)];
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press('Tab');
      order.push(await focused(page));
      assert.equal(await ring(page), 'solid 2px', `no focus ring on ${order.at(-1)}`);
    }
    assert.deepEqual(order, [
      ...screens,
      'button:أخبار تارنكس',
      'button:منتجات تارنكس',
      'button:المساعدة',
      'button:حول البرنامج',
      'button:افتح صفحة المنتج لدى تارنكس سوفت في متصفّحك',
      'button:بدّل لغة الواجهة إلى الإنجليزية',
      'input[text]:audit-url',
      'button:ابدأ التدقيق',
      'button:جرّب الموقع النموذجي',
      'input[checkbox]:تجاهل شهادة HTTPS غير الموثوقة',
    ]);

    // The checkbox toggles with Space.
    await page.keyboard.press('Space');
    assert.equal(await page.isChecked('.check input'), true);
    await page.keyboard.press('Space');
    assert.equal(await page.isChecked('.check input'), false);

    // About: Enter opens it with the focus inside, Escape closes it and gives the focus back.
    await page.focus(BAR.about);
    await page.keyboard.press('Enter');
    await page.waitForSelector('dialog[open]');
    assert.ok(await page.evaluate(() => document.querySelector('dialog').contains(document.activeElement)));
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.ok(await page.evaluate(() => document.querySelector('dialog').contains(document.activeElement)));
    await page.keyboard.press('Escape');
    await page.waitForSelector('dialog', { state: 'detached' });
    assert.equal(await focused(page), 'button:حول البرنامج');

    // The maker's button hands the product page to the system.
    await page.focus(BAR.maker);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => true);
    await waitFor(async () => (await app.serve.openedUrls()).some((u) => u.startsWith('https://')));

    // Typing an address and Enter runs the audit; the result's controls work the same way.
    await page.focus('#audit-url');
    await page.keyboard.type('demo.qaymora.test');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="result-view"]');
    await tabTo(page, () => document.activeElement.matches('[data-pillar="security"] .pillar-head'));
    await page.keyboard.press('Enter');
    assert.equal(await page.getAttribute('[data-pillar="security"] .pillar-head', 'aria-expanded'), 'true');
    await page.keyboard.press('Space');
    assert.equal(await page.getAttribute('[data-pillar="security"] .pillar-head', 'aria-expanded'), 'false');
    await page.keyboard.press('Space');

    // A copy button, by keyboard.
    await tabTo(page, () => document.activeElement.closest('.finding-foot .copy') !== null);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement.textContent === 'نُسخ');
    assert.match(await page.evaluate(() => navigator.clipboard.readText()), /^#### \[/);

    // An export tile, by keyboard.
    await page.focus('[data-format="markdown"]');
    const [file] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
    assert.match(file.suggestedFilename(), /-text\.md$/);
    // The focus stays on the tile through the export.
    assert.equal(await page.evaluate(() => document.activeElement.dataset.format), 'markdown');

    // A section's help button opens the help page and its notice can be dismissed by keyboard.
    await page.focus('.findings .section-head button');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.notice[data-channel="help"]');
    await waitFor(async () => (await app.serve.openedUrls()).some((u) => /pillars\.html#grid$/.test(u)));
    await page.focus('.notice[data-channel="help"] button');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.notice[data-channel="help"]', { state: 'detached' });

    // The language switch, by keyboard, keeps the focus.
    await page.focus('.btn-lang');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.documentElement.lang === 'en');
    assert.equal(await focused(page), 'button:Switch the interface to Arabic');

    // The sample button with Space.
    await page.focus('[data-testid="sample"]');
    await page.keyboard.press('Space');
    await page.waitForSelector('.notice[data-channel="save"].tone-good');
    assert.deepEqual(await app.cspViolations(), []);
  } finally {
    await app.stop();
  }
});

async function waitFor(check, ms = 10_000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail('timed out');
}
