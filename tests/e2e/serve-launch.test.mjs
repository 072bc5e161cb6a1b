// The browser is opened at a one-time address, never at the token: the page ends at the bare
// address with the session cookie, and nothing the opener received lets another client in.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { launch } from './harness.mjs';

const launchPath = /^http:\/\/127\.0\.0\.1:\d+\/launch\/[0-9a-f]{64}$/;

async function openedAddress(serve) {
  for (let tries = 0; tries < 300; tries += 1) {
    const [url] = await serve.openedUrls();
    if (url) return url;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('qaymora serve opened no address');
}

// What a second client gets from the server: status, body and whether it was handed a cookie.
async function outsider(url, init = {}) {
  const response = await fetch(url, { redirect: 'manual', ...init });
  return { status: response.status, cookie: response.headers.get('set-cookie'), text: await response.text() };
}

test('the browser opens a one-time address that is exchanged once for the session cookie', async () => {
  const app = await launch({ serve: { open: true }, open: false });
  try {
    const { page, serve } = app;
    const opened = await openedAddress(serve);
    assert.match(opened, launchPath);
    assert.ok(!opened.includes(app.token), 'the token went to the browser command line');

    await page.goto(opened, { waitUntil: 'load' });
    assert.equal(page.url(), app.baseUrl, 'the page did not land on the bare address');
    await page.waitForFunction(() => (document.getElementById('app')?.childElementCount ?? 0) > 0);
    const cookies = await app.context.cookies();
    const session = cookies.find((c) => c.name === `qaymora_session_${serve.port}`);
    assert.ok(session, 'no session cookie');
    assert.equal(session.value, app.token);
    assert.equal(session.httpOnly, true);
    assert.equal(session.sameSite, 'Strict');
    assert.equal(session.path, '/');
    assert.equal(await page.evaluate(() => document.cookie), '', 'the page script can read the cookie');

    // The page's bridge reaches the core and its events with the cookie alone.
    const viaCookie = await page.evaluate(async () => {
      const source = new EventSource('/api/events');
      const opened = await new Promise((done) => {
        source.addEventListener('open', () => done(true), { once: true });
        source.addEventListener('error', () => done(false), { once: true });
      });
      source.close();
      const answer = await fetch('/api/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ command: 'app_info', args: {} }),
      }).then((r) => r.json());
      return { opened, name: answer.value?.name };
    });
    assert.deepEqual(viaCookie, { opened: true, name: 'Qaymora Pro 2027' });
    // A reload needs nothing in the address.
    await page.reload({ waitUntil: 'load' });
    assert.equal(await page.locator('meta[name="qaymora-token"]').getAttribute('content'), app.token);

    // Whatever the opener received, replayed by another client, opens nothing.
    const replay = await outsider(opened);
    assert.equal(replay.status, 403);
    assert.equal(replay.cookie, null);
    const call = await outsider(`${app.baseUrl}api/invoke`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ command: 'app_info', args: {} }),
    });
    assert.equal(call.status, 401);
    assert.doesNotMatch(call.text, /"ok"/);
    for (const url of await serve.openedUrls()) assert.ok(!url.includes(app.token));
  } finally {
    assert.equal(await app.stop(), 0, 'qaymora serve did not stop cleanly');
  }
});

test('the printed address loses its token in the address bar and keeps working after a reload', async () => {
  const app = await launch();
  try {
    const { page } = app;
    await page.waitForFunction(() => (document.getElementById('app')?.childElementCount ?? 0) > 0);
    assert.equal(page.url(), app.baseUrl);
    assert.ok(
      !(await page.evaluate(() => history.length > 0 && location.href.includes('token'))),
      'the address still names the token',
    );
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => (document.getElementById('app')?.childElementCount ?? 0) > 0);
    assert.equal(page.url(), app.baseUrl);
    assert.equal(await page.locator('meta[name="qaymora-token"]').getAttribute('content'), app.token);
    assert.deepEqual(app.messages.filter((m) => m.type === 'pageerror'), []);
  } finally {
    assert.equal(await app.stop(), 0, 'qaymora serve did not stop cleanly');
  }
});
