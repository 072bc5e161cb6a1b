// The desktop window under Xvfb: its screens and bridge, events of a real crawl, command
// failures as the screens show them, a real file dialog, the close flow and its backup.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startNginx, writeChainSite, scratchDir } from '../e2e/ui-support.mjs';
import { Window, artifactsDir, cliPath, readPng, scratchHome, sleep, startXvfb } from './window.mjs';

const TITLE = { ar: 'قيمورة برو 2027 — Tarnix Soft', en: 'Qaymora Pro 2027 — Tarnix Soft' };
const dataDir = (home) => join(home.data, 'com.tarnixsoft.qaymorapro');

let xvfb;
before(async () => {
  xvfb = await startXvfb();
});
after(() => xvfb?.stop());

async function withWindow(options, body) {
  const home = scratchHome();
  const window = await Window.open({ display: xvfb.display, home, ...options });
  try {
    await body(window, home);
  } finally {
    await window.kill();
    home.remove();
  }
}

test('opens at 1400×900 in Arabic, audits the sample site through its bridge, both languages and sizes', async () => {
  await withWindow({}, async (window, home) => {
    assert.deepEqual(await window.send('state'), { title: TITLE.ar, width: 1400, height: 900 });
    assert.equal(await window.eval(`return document.dir`), 'rtl');
    assert.equal(await window.eval(`return location.href`), 'qaymora://app/index.html');
    // The splash ends by itself and leaves the audit screen.
    await window.waitFor(`return !document.querySelector('[data-testid="splash"]')`, { timeout: 10_000 });
    await window.waitFor(`return document.querySelector('[data-screen="audit"]')?.hidden === false`);
    // The bundled font draws the screens.
    assert.equal(await window.eval(`await document.fonts.ready; return document.fonts.check('16px "IBM Plex Sans Arabic"', 'قيمورة')`), true);

    await window.auditSample();
    await window.snapshot('result-ar-1400x900');
    await window.assertNoOverflow();
    await window.resize(1024, 700);
    await window.snapshot('result-ar-1024x700');
    await window.assertNoOverflow();
    await window.eval(`document.querySelector('.btn-lang').click();`);
    await window.waitFor(`return document.documentElement.lang === 'en' && document.dir === 'ltr'`);
    assert.equal((await window.send('state')).title, TITLE.en);
    await window.snapshot('result-en-1024x700');
    await window.assertNoOverflow();
    await window.resize(1400, 900);
    await window.snapshot('result-en-1400x900');

    // Never smaller than 1024×700.
    await window.send('resize', { width: 800, height: 500 });
    await sleep(300);
    const small = await window.send('state');
    assert.ok(small.width >= 1024 && small.height >= 700, JSON.stringify(small));

    // The result went through the core: it is in the history of this data folder.
    const page = JSON.parse(
      execFileSync(cliPath, ['invoke', 'list_audits_page', '{"limit":10,"offset":0}'], {
        env: { ...process.env, XDG_DATA_HOME: home.data },
      }),
    );
    assert.equal(page.total, 1);
    assert.equal(page.items[0].domain, 'demo.qaymora.test');
  });
});

// Words whose last letter carries tanween or shadda, each beside the same word without its mark.
const MARKED = ['كاملةً', 'لبرنامجٍ', 'أبداً', 'فعلاً', 'مستندٌ', 'لاحقاً', 'السجلّ'];
const bare = (word) => word.replace(/[\u064b-\u0652]/g, '');

// The ink of each word in a snapshot: its top and bottom rows and its dark pixels.
function inkOf(png, box) {
  let top = Infinity;
  let bottom = -Infinity;
  let dark = 0;
  for (let y = Math.max(0, box.top); y < Math.min(png.height, box.bottom); y++) {
    for (let x = Math.max(0, box.left); x < Math.min(png.width, box.right); x++) {
      if (png.at(x, y) > 110) {
        top = Math.min(top, y);
        bottom = Math.max(bottom, y);
        dark++;
      }
    }
  }
  return { top, bottom, dark };
}

test('Arabic words with tanween and shadda stay on their line and keep their marks', async () => {
  await withWindow({}, async (window) => {
    await window.pastSplash('ar');
    // One line in the bundled face: each marked word, then the same word bare.
    const boxes = await window.eval(`
      const line = document.createElement('p');
      line.id = 'marks-line';
      line.style.cssText = 'position:fixed;inset-block-start:120px;inset-inline:30px;z-index:99;margin:0;' +
        'padding:30px 20px;background:#fff;color:#000;font-size:40px;line-height:2.4;white-space:nowrap';
      for (const [i, word] of ${JSON.stringify(MARKED.flatMap((w) => [w, bare(w)]))}.entries()) {
        const span = document.createElement('span');
        span.textContent = word;
        span.dataset.i = i;
        line.append(span, ' ');
      }
      document.body.append(line);
      await document.fonts.ready;
      if (!document.fonts.check('40px "IBM Plex Sans Arabic"', 'كاملةً')) return null;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return [...line.querySelectorAll('span')].map((s) => {
        const r = s.getBoundingClientRect();
        return { left: Math.floor(r.left), right: Math.ceil(r.right), top: Math.floor(r.top) - 30, bottom: Math.ceil(r.bottom) + 30 };
      });
    `);
    assert.ok(boxes, 'the bundled Arabic face is loaded');
    const path = await window.snapshot('arabic-marks');
    const png = readPng(path);
    const problems = [];
    for (let i = 0; i < MARKED.length; i++) {
      const marked = inkOf(png, boxes[2 * i]);
      const plain = inkOf(png, boxes[2 * i + 1]);
      // The letters sit on the same line: a mark above leaves the word's lowest ink where the
      // bare word has it, a mark below its highest.
      const onLine = Math.abs(marked.bottom - plain.bottom) <= 2 || Math.abs(marked.top - plain.top) <= 2;
      // The mark is drawn: the word carries more ink than without it.
      const drawn = marked.dark >= plain.dark + 10;
      if (!onLine || !drawn) problems.push({ word: MARKED[i], marked, plain });
    }
    assert.deepEqual(problems, [], 'words off their line or without their marks');
  });
});

test('the policy holds, other addresses leave the window, the bridge answers refusals', async () => {
  const bin = scratchDir('qaymora-desktop-bin-');
  const opened = join(bin, 'opened.txt');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  await withWindow({ env: { PATH: `${bin}:${process.env.PATH}` } }, async (window) => {
    await window.pastSplash('ar');
    // Every answer of the scheme carries the policy: an http image is refused by it.
    const blocked = await window.eval(`
      const seen = new Promise((done) => document.addEventListener('securitypolicyviolation',
        (e) => done(e.effectiveDirective + ' ' + e.blockedURI), { once: true }));
      const img = document.createElement('img');
      img.src = 'http://127.0.0.1:9/pixel.png';
      document.body.append(img);
      return await seen;`);
    assert.equal(blocked, 'img-src http://127.0.0.1:9/pixel.png');

    // A link the user follows goes to the system's handler; the window stays on its page.
    await window.eval(`
      const a = document.createElement('a');
      a.href = 'https://example.org/Page?q=1';
      a.textContent = 'outside';
      document.body.append(a);
      a.click();`);
    await window.waitFor(`return true`);
    // The stub's shell makes the file before it writes the line: wait for the whole line.
    const openedText = () => (existsSync(opened) ? readFileSync(opened, 'utf8') : '');
    for (let i = 0; i < 100 && !openedText().endsWith('\n'); i++) await sleep(100);
    assert.equal(openedText(), 'https://example.org/Page?q=1\n');
    // A page that tries to navigate away by itself stays where it is; nothing is opened.
    // (Later than a click would still count as the user's.)
    await window.eval(`setTimeout(() => { location.href = 'https://example.net/'; }, 1500);`);
    await sleep(2500);
    assert.equal(await window.eval(`return location.href`), 'qaymora://app/index.html');
    assert.equal(readFileSync(opened, 'utf8'), 'https://example.org/Page?q=1\n');

    // The raw handler: a malformed message and an unknown command are refused by the bridge.
    const post = (text) =>
      window.eval(`return JSON.parse(await window.webkit.messageHandlers.qaymora.postMessage(${JSON.stringify(text)}))`);
    const malformed = await post('{"args":{}}');
    assert.equal(malformed.ok, false);
    assert.equal(malformed.refused, true);
    assert.match(malformed.error, /^invalid invoke message: /);
    const unknown = await post('{"command":"no_such_command","args":{}}');
    assert.deepEqual([unknown.ok, unknown.refused], [false, true]);
  });
});

test('a command failure reaches the screen as the command error text', async () => {
  await withWindow({}, async (window, home) => {
    // The help folder cannot be made where a file stands.
    writeFileSync(join(home.cache, 'com.tarnixsoft.qaymorapro'), 'not a folder');
    await window.pastSplash('ar');
    await window.eval(`document.querySelector('.bar-end button[title="المساعدة"]').click()`);
    const text = await window.waitFor(
      `return document.querySelector('.notice.tone-bad')?.textContent ?? ''`,
      { what: 'a failure notice' },
    );
    assert.match(text, /تعذّر فتح الصفحة في متصفّحك\. افتح المتصفّح ثم أعد المحاولة\. \(تعذّر إنشاء مجلد المساعدة /);
    assert.doesNotMatch(text, /open_help/);
    await window.snapshot('command-failure-ar');
  });
});

test('audit-progress events arrive while a local nginx site is crawled', async () => {
  const root = scratchDir('qaymora-desktop-site-');
  writeChainSite(root, 8);
  const site = await startNginx(root);
  try {
    await withWindow({}, async (window) => {
      await window.pastSplash('en');
      await window.eval(`
        window.__seen = [];
        const deliver = window.__qaymoraEvent;
        window.__qaymoraEvent = (name, data) => { window.__seen.push(name); deliver(name, data); };`);
      await window.eval(`
        const input = document.getElementById('audit-url');
        input.value = ${JSON.stringify(site.url())};
        input.dispatchEvent(new Event('input', { bubbles: true }));`);
      await window.waitFor(`return true`);
      await window.eval(`document.querySelector('[data-testid="run"]').click();`);
      await window.waitFor(
        `return Number(document.querySelector('[data-counter="pages"]')?.textContent.split('/')[0]) >= 2`,
        { timeout: 60_000, what: 'the pages counter to move' },
      );
      const seen = await window.eval(`return window.__seen`);
      assert.ok(seen.filter((n) => n === 'audit-progress').length >= 2, JSON.stringify(seen));
      await window.snapshot('crawl-en');
      await window.eval(`document.querySelector('.crawl button').click();`);
      await window.waitFor(`return !!document.querySelector('[data-testid="result-view"]')`, {
        timeout: 60_000,
      });
    });
  } finally {
    await site.stop();
  }
});

test('a real save dialog opens for an export and closing it cancels quietly', async () => {
  await withWindow({}, async (window) => {
    await window.pastSplash('ar');
    await window.auditSample();
    await window.eval(`document.querySelector('[data-format="markdown"]').click();`);
    const dialog = await window.waitForEvent('dialog', 30_000);
    assert.equal(dialog.title, 'Save');
    await sleep(500);
    await window.send('close-dialog');
    await sleep(1000);
    assert.equal(await window.eval(`return document.querySelectorAll('.notice[data-channel="export"]').length`), 0);
    // The command's own answer to a cancelled dialog is null.
    const answer = window.eval(`return JSON.parse(await window.webkit.messageHandlers.qaymora.postMessage(
      '{"command":"save_text_report","args":{"suggestedName":"a/b:c?.html","content":"x","format":"html"}}'))`);
    await window.waitForEvent('dialog', 30_000);
    await sleep(300);
    await window.send('close-dialog');
    assert.deepEqual(await answer, { ok: true, value: null });
  });
});

test('closing asks once, backs up into the data folder and ends with status 0', async () => {
  await withWindow({}, async (window, home) => {
    await window.pastSplash('ar');
    await window.auditSample();
    await window.send('close'); // the title-bar button
    await window.waitFor(`return !!document.querySelector('[data-testid="close-dialog"]')`);
    await window.send('close');
    assert.equal(await window.send('quit-key'), true); // Ctrl+Q
    await sleep(300);
    assert.equal(await window.eval(`return document.querySelectorAll('[data-testid="close-dialog"]').length`), 1);
    assert.equal(await window.eval(`return document.querySelector('#close-title').textContent`), 'إغلاق البرنامج');
    await window.snapshot('close-dialog-ar');
    await window.clickToClose('[data-testid="close-confirm"]');
    assert.equal(await window.exited(), 0);
    const backups = readdirSync(join(dataDir(home), 'Backups'));
    assert.equal(backups.length, 1);
    assert.match(backups[0], /^qaymora_backup_.*\.json$/);
    const bundle = JSON.parse(readFileSync(join(dataDir(home), 'Backups', backups[0]), 'utf8'));
    assert.equal(bundle.audits.length, 1);
  });
});

test('a failed backup offers closing without one', async () => {
  await withWindow({}, async (window, home) => {
    await window.pastSplash('en');
    await window.auditSample();
    // The backups folder cannot be made: a file stands in its place.
    writeFileSync(join(dataDir(home), 'Backups'), 'not a folder');
    await window.send('close');
    await window.waitFor(`return !!document.querySelector('[data-testid="close-dialog"]')`);
    await window.eval(`document.querySelector('[data-testid="close-confirm"]').click();`);
    const failure = await window.waitFor(
      `return document.querySelector('[data-testid="close-failure"]')?.textContent ?? ''`,
      { what: 'the backup failure' },
    );
    assert.match(failure, /^The backup could not be created\. Closing is still possible, but it will be without a backup\.The backup could not be written\. Check that the folder exists and has free space, then try again\./);
    assert.doesNotMatch(failure, /save_auto_backup|[\u0600-\u06ff]/);
    assert.equal(await window.eval(`return document.querySelector('[data-testid="close-confirm"]').textContent`), 'Close without a backup');
    await window.snapshot('close-failed-en');
    await window.clickToClose('[data-testid="close-confirm"]');
    assert.equal(await window.exited(), 0);
  });
});

// Ends the window's web content process as a crash would, once there is one.
async function crashWebProcess(window) {
  let pids = [];
  for (const until = Date.now() + 20_000; !pids.length && Date.now() < until; ) {
    pids = window.webProcesses();
    if (!pids.length) await sleep(50);
  }
  assert.ok(pids.length, `no web process to end\n${window.stderr}`);
  for (const pid of pids) process.kill(pid, 'SIGKILL');
  return window.waitForEvent('web-process-ended', 10_000);
}

test('a web process that keeps ending is loaded again after growing pauses, then the window stops and says so', async () => {
  await withWindow({}, async (window) => {
    await window.pastSplash('en');
    const pauses = [];
    for (let i = 0; i < 3; i++) {
      const ended = await crashWebProcess(window);
      pauses.push(ended.reloadInMs);
      assert.equal(ended.endings, i + 1);
      await window.waitForEvent('ready', 20_000);
      // The screens start again from their splash, in Arabic; the user picks English again.
      await window.pastSplash('en');
    }
    assert.deepEqual(pauses, [500, 1000, 2000]);

    const last = await crashWebProcess(window);
    assert.deepEqual({ endings: last.endings, reloadInMs: last.reloadInMs }, { endings: 4, reloadInMs: null });
    const page = await window.send('ended-page');
    assert.deepEqual(page, {
      title: 'The screens stopped working',
      body:
        'The part of the window that draws the screens ended unexpectedly 4 times in a short time, ' +
        'so it is not started again. Your saved results are not affected. Try again, or close the ' +
        "app and start it again; if this keeps happening, the system's graphics set-up may be at fault.",
      retry: 'Try again',
      close: 'Close',
      rightToLeft: false,
    });
    // Given up: no process is started again behind the page.
    await sleep(2500);
    assert.deepEqual(window.webProcesses(), []);
    assert.equal(window.events.filter((e) => e.event === 'ready' && !e.taken).length, 0);
    mkdirSync(artifactsDir, { recursive: true });
    await window.send('window-snapshot', { path: join(artifactsDir, 'desktop-ended-en-1400x900.png') });
    await window.send('resize', { width: 1024, height: 700 });
    await sleep(300);
    await window.send('window-snapshot', { path: join(artifactsDir, 'desktop-ended-en-1024x700.png') });

    // Trying again loads the screens with a fresh count.
    await window.send('ended-page-button', { button: 'retry' });
    await window.waitForEvent('ready', 20_000);
    await window.pastSplash('en');
    assert.equal(await window.send('ended-page'), null);
    assert.equal((await crashWebProcess(window)).reloadInMs, 500);
    await window.waitForEvent('ready', 20_000);
  });
});

test('in Arabic the page reads right to left, and its close button ends the window', async () => {
  await withWindow({}, async (window) => {
    for (let i = 0; i < 3; i++) {
      await crashWebProcess(window);
      await window.waitForEvent('ready', 20_000);
    }
    assert.equal((await crashWebProcess(window)).reloadInMs, null);
    const page = await window.send('ended-page');
    assert.equal(page.title, 'توقّفت الشاشات عن العمل');
    assert.match(page.body, /^انتهى الجزء الذي يرسم الشاشات على نحوٍ غير متوقَّع 4 مرات خلال وقت قصير/);
    assert.deepEqual([page.retry, page.close, page.rightToLeft], ['حاول مرة أخرى', 'إغلاق', true]);
    mkdirSync(artifactsDir, { recursive: true });
    await sleep(300); // drawn on the next frame
    await window.send('window-snapshot', { path: join(artifactsDir, 'desktop-ended-ar-1400x900.png') });
    await window.send('resize', { width: 1024, height: 700 });
    await sleep(300);
    await window.send('window-snapshot', { path: join(artifactsDir, 'desktop-ended-ar-1024x700.png') });
    // No screens are left to run the close flow: the page's button closes the window.
    await window.send('ended-page-button', { button: 'close' });
    assert.equal(await window.exited(), 0);
  });
});

test('--version needs no display', () => {
  const out = execFileSync(cliPath.replace(/qaymora$/, 'qaymora-desktop'), ['--version'], {
    env: { PATH: process.env.PATH },
  });
  assert.match(String(out), /^\d+\.\d+\.\d+\n$/);
});
