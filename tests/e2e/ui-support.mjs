// Helpers of the screens' browser tests: the app opened past its splash, axe-core, a private
// nginx site, downloads and the SARIF schema check.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { artifactsDir, launch, repoRoot } from './harness.mjs';

export const SAMPLE = 'https://demo.qaymora.test/';
// Top-bar buttons by their tooltip in either language (their position moves with the badge).
const byTitle = (...titles) => titles.map((t) => `.bar-end button[title="${t}"]`).join(', ');
export const BAR = {
  help: byTitle('المساعدة', 'Help'),
  about: byTitle('حول البرنامج', 'About'),
  maker: byTitle('افتح صفحة المنتج لدى تارنكس سوفت في متصفّحك', 'Open the Tarnix Soft product page in your browser'),
  news: byTitle('أخبار تارنكس', 'Tarnix news'),
  products: byTitle('منتجات تارنكس', 'Tarnix products'),
};
export const SIZES = { wide: { width: 1400, height: 900 }, small: { width: 1024, height: 700 } };

// The app in a browser, splash dismissed, in the asked language, with clipboard access.
export async function openApp({ lang = 'ar', viewport = SIZES.wide, serve } = {}) {
  const app = await launch({ viewport, serve });
  await app.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.baseUrl });
  const { page } = app;
  await page.waitForSelector('[data-testid="splash"]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('[data-testid="splash"]', { state: 'detached' });
  if (lang === 'en') await page.click('.btn-lang');
  await page.waitForFunction((l) => document.documentElement.lang === l, lang);
  return app;
}

// Runs the sample-site audit from its button and waits for the result view.
export async function auditSample(page) {
  await page.click('[data-testid="sample"]');
  await page.waitForSelector('[data-testid="result-view"]');
  await page.waitForSelector('.notice[data-channel="save"].tone-good');
}

// Every request the page sends to the bridge, by command name.
export function recordCommands(page) {
  const seen = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/api/invoke')) seen.push(JSON.parse(request.postData()).command);
  });
  return seen;
}

const axeSource = readFileSync(join(repoRoot, 'ui/node_modules/axe-core/axe.min.js'), 'utf8');

// axe-core's WCAG 2.2 A/AA rules on the page as it is; evaluated through the browser's tooling,
// so the page's own script policy stays as it is.
export async function axeViolations(page) {
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22a', 'wcag22aa'] },
      resultTypes: ['violations'],
    });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.slice(0, 5).map((n) => `${n.target.join(' ')} — ${n.failureSummary}`),
    }));
  });
}

export async function assertAccessible(page, state) {
  assert.deepEqual(await axeViolations(page), [], `axe violations in state "${state}"`);
}

// A full-page screenshot at both window sizes, named by state and language.
export async function screenshots(app, state, lang) {
  const { page } = app;
  const before = page.viewportSize();
  for (const [name, size] of Object.entries(SIZES)) {
    await page.setViewportSize(size);
    // From the top, so the sticky bar is drawn where it belongs in a full-page picture.
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.waitForTimeout(150);
    await assertNoHorizontalOverflow(page);
    await app.screenshot(`ui-${state}-${lang}-${name === 'wide' ? '1400x900' : '1024x700'}`);
  }
  await page.setViewportSize(before);
}

// Nothing of the window wider than the window: no sideways scroll at the given size.
export async function assertNoHorizontalOverflow(page) {
  const widths = await page.evaluate(() => ({ doc: document.documentElement.scrollWidth, win: window.innerWidth }));
  assert.ok(widths.doc <= widths.win, `page is ${widths.doc}px wide in a ${widths.win}px window`);
}

// Presses a tile or button and returns the download it causes, saved under the artefacts.
export async function download(page, selector) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  mkdirSync(join(artifactsDir, 'downloads'), { recursive: true });
  const path = join(artifactsDir, 'downloads', file.suggestedFilename());
  await file.saveAs(path);
  return { name: file.suggestedFilename(), path, text: readFileSync(path, 'utf8') };
}

export function checkSarif(path) {
  const schema = join(repoRoot, '..', 'shared', 'testdata', 'sarif', 'sarif-schema-2.1.0.json');
  const checker = join(repoRoot, 'tests', 'support', 'json_schema_check.py');
  try {
    execFileSync('python3', [checker, process.env.QAYMORA_SARIF_SCHEMA ?? schema, path], { encoding: 'utf8' });
  } catch (error) {
    assert.fail(`SARIF export does not validate: ${error.stdout}${error.stderr}`);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export { freePort };

function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });
}

const which = promisify(execFile);

// Debian's nginx on 127.0.0.1 serving `root`, with its own prefix, stopped by stop().
export async function startNginx(root) {
  const prefix = mkdtempSync(join(tmpdir(), 'qaymora-e2e-nginx-'));
  mkdirSync(join(prefix, 'tmp'));
  const port = await freePort();
  const t = (name) => join(prefix, 'tmp', name);
  writeFileSync(
    join(prefix, 'nginx.conf'),
    `worker_processes 1;
pid ${join(prefix, 'nginx.pid')};
error_log ${join(prefix, 'error.log')} warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path ${t('body')};
  proxy_temp_path ${t('proxy')};
  fastcgi_temp_path ${t('fastcgi')};
  uwsgi_temp_path ${t('uwsgi')};
  scgi_temp_path ${t('scgi')};
  types { text/html html; text/plain txt; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:${port};
    server_name localhost;
    root ${root};
  }
}
`,
  );
  const nginx = (await which('sh', ['-c', 'command -v nginx || echo /usr/sbin/nginx'])).stdout.trim();
  const child = spawn(
    nginx,
    ['-p', prefix, '-c', join(prefix, 'nginx.conf'), '-e', join(prefix, 'error.log'), '-g', 'daemon off; master_process off;'],
    { stdio: 'ignore' },
  );
  const exited = new Promise((done) => child.once('exit', done));
  for (let i = 0; i < 200 && !(await accepts(port)); i++) await new Promise((r) => setTimeout(r, 50));
  assert.ok(await accepts(port), 'nginx did not start');
  return {
    url: (path = '/') => `http://127.0.0.1:${port}${path}`,
    async stop() {
      child.kill('SIGTERM');
      await exited;
      rmSync(prefix, { recursive: true, force: true });
    },
  };
}

// A chain of pages, each linking only to the next, under a one-second crawl delay: the crawl
// runs one small batch after another, so its counters move while the test watches.
export function writeChainSite(root, pages) {
  mkdirSync(root, { recursive: true });
  const page = (i) =>
    `<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1"><title>Chain page ${i}</title><meta name="description" content="Page ${i} of a chain of local test pages."></head><body><main><h1>Chain page ${i}</h1><p>One page of a chain of linked pages.</p>${
      i + 1 < pages ? `<a href="/c${i + 1}.html">Next page</a>` : ''
    }</main></body></html>`;
  writeFileSync(join(root, 'index.html'), page(-1));
  for (let i = 0; i < pages; i++) writeFileSync(join(root, `c${i}.html`), page(i));
  writeFileSync(join(root, 'robots.txt'), 'User-agent: *\nCrawl-delay: 1\nAllow: /\n');
}

export function scratchDir(prefix) {
  return mkdtempSync(join(tmpdir(), prefix));
}
