// The screens load in a real browser under their content security policy, and the page reaches
// the command bridge and its events only with the launch token.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { launch } from './harness.mjs';

test('the page loads under its policy and calls the bridge with its token', async () => {
  const app = await launch();
  try {
    const { page } = app;
    // The script ran (it drew into #app) and the served token reached the page.
    await page.waitForFunction(() => (document.getElementById('app')?.childElementCount ?? 0) > 0);
    const meta = await page.locator('meta[name="qaymora-token"]').getAttribute('content');
    assert.equal(meta, app.token);
    await app.screenshot('smoke-loaded');

    const calls = await page.evaluate(async () => {
      const token = document.querySelector('meta[name="qaymora-token"]').content;
      // The page also holds the session cookie; the bare call goes without it.
      const call = (headers, credentials = 'same-origin') =>
        fetch('/api/invoke', {
          method: 'POST',
          credentials,
          headers: { 'Content-Type': 'application/json', ...headers },
          body: JSON.stringify({ command: 'app_info', args: {} }),
        }).then(async (r) => ({ status: r.status, text: await r.text() }));
      return { good: await call({ 'X-Qaymora-Token': token }), bare: await call({}, 'omit') };
    });
    assert.equal(calls.good.status, 200);
    const answer = JSON.parse(calls.good.text);
    assert.equal(answer.ok, true);
    assert.equal(answer.value.name, 'Qaymora Pro 2027');
    assert.deepEqual(Object.keys(answer.value), ['name', 'nameAr', 'maker', 'makerAr', 'version', 'engineVersion']);
    assert.equal(calls.bare.status, 401);
    assert.doesNotMatch(calls.bare.text, /"ok"/);

    // Events arrive through EventSource, which can only carry the token in its address.
    const event = await page.evaluate(async () => {
      const token = document.querySelector('meta[name="qaymora-token"]').content;
      const source = new EventSource(`/api/events?token=${token}`);
      await new Promise((opened) => source.addEventListener('open', opened, { once: true }));
      const progress = new Promise((got) =>
        source.addEventListener('audit-progress', (e) => got(JSON.parse(e.data)), { once: true }),
      );
      const audit = await fetch('/api/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Qaymora-Token': token },
        body: JSON.stringify({ command: 'run_audit', args: { url: 'demo.qaymora.test', allowInsecure: false } }),
      }).then((r) => r.json());
      const data = await progress;
      source.close();
      return { data, kind: audit.value?.kind };
    });
    assert.equal(event.data.stage, 'opening-session');
    assert.match(event.data.runId, /^[0-9a-f-]{36}$/, 'the progress event does not name its run');
    assert.equal(event.kind, 'audited');

    assert.deepEqual(await app.cspViolations(), []);
    // The policy is in force: an injected inline script does not run.
    const inlineRan = await page.evaluate(async () => {
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.head.append(script);
      await new Promise((r) => setTimeout(r, 50));
      return window.__inlineRan === true;
    });
    assert.equal(inlineRan, false);
    assert.ok((await app.cspViolations()).length > 0, 'the blocked script was not reported');
    assert.deepEqual(app.messages.filter((m) => m.type === 'pageerror'), []);
  } finally {
    assert.equal(await app.stop(), 0, 'qaymora serve did not stop cleanly');
  }
});
