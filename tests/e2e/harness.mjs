// The browser-test harness: starts `qaymora serve --no-open --port 0` with scratch data folders
// and a recording xdg-open, launches Debian's chromium through playwright-core (resolved from
// ui/node_modules) and opens the screens at the printed address. See README.md.
import { spawn } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '../..');
const requireFromUi = createRequire(join(repoRoot, 'ui', 'package.json'));
const { chromium } = requireFromUi('playwright-core');

export const chromiumPath = '/usr/lib/chromium/chromium';
export const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];

// The program under test: $QAYMORA_CLI (set by CTest), else the release build's.
export const cliPath = process.env.QAYMORA_CLI ?? join(repoRoot, 'build', 'release', 'src', 'qaymora');
// Screenshots go here: $QAYMORA_E2E_ARTIFACTS (set by CTest), else build/release/e2e-artifacts.
export const artifactsDir =
  process.env.QAYMORA_E2E_ARTIFACTS ?? join(repoRoot, 'build', 'release', 'e2e-artifacts');

const addressLine = /^Serving on (http:\/\/127\.0\.0\.1:(\d+)\/)\?token=([0-9a-f]{64})$/;
const startLimitMs = 30_000;
const stopLimitMs = 30_000;

// Starts the server alone. `env` is added to the environment (XDG_DATA_HOME and XDG_CACHE_HOME
// point into a fresh scratch folder unless given), `args` to the command line; with `open` the
// server hands its address to the (recording) xdg-open instead of being told --no-open.
// Resolves to { baseUrl, appUrl, token, port, scratch, openedUrls(), stop() }; stop() resolves
// to the exit status (0 after a clean stop).
export async function startServe({ env = {}, args = [], open = false } = {}) {
  const scratch = await mkdtemp(join(tmpdir(), 'qaymora-e2e-'));
  const stubs = join(scratch, 'stubs');
  const openedLog = join(scratch, 'opened.txt');
  await mkdir(stubs);
  // Links and help pages the screens open are recorded, never shown.
  await writeFile(join(stubs, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedLog}'\n`);
  await chmod(join(stubs, 'xdg-open'), 0o755);
  const child = spawn(cliPath, ['serve', ...(open ? [] : ['--no-open']), '--port', '0', ...args], {
    env: {
      ...process.env,
      XDG_DATA_HOME: join(scratch, 'data'),
      XDG_CACHE_HOME: join(scratch, 'cache'),
      PATH: `${stubs}:${process.env.PATH}`,
      // The maker's addresses stay off the network unless a test serves them itself: a literal
      // loopback address the guard refuses before anything is sent.
      QAYMORA_NEWS_URL: 'http://127.0.0.1:9/news.json',
      QAYMORA_PRODUCTS_URL: 'http://127.0.0.1:9/products.json',
      QAYMORA_UPDATE_URL: 'http://127.0.0.1:9/update.json',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = new Promise((done) => child.on('exit', (code, signal) => done(code ?? 128 + signalNumber(signal))));

  const match = await new Promise((done, fail) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => fail(new Error(`qaymora serve printed no address in time\n${stderr}`)), startLimitMs);
    lines.on('line', (line) => {
      const m = addressLine.exec(line);
      if (m) {
        clearTimeout(timer);
        done(m);
      }
    });
    child.on('error', (error) => fail(new Error(`cannot start ${cliPath}: ${error.message}`)));
    exited.then((code) => fail(new Error(`qaymora serve ended with status ${code}\n${stderr}`)));
  }).catch(async (error) => {
    child.kill('SIGKILL');
    await rm(scratch, { recursive: true, force: true });
    throw error;
  });

  let stopped = null;
  return {
    baseUrl: match[1],
    appUrl: `${match[1]}?token=${match[3]}`,
    token: match[3],
    port: Number(match[2]),
    scratch,
    stderr: () => stderr,
    async openedUrls() {
      try {
        return (await readFile(openedLog, 'utf8')).split('\n').filter(Boolean);
      } catch {
        return [];
      }
    },
    stop() {
      stopped ??= (async () => {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), stopLimitMs);
        const code = await exited;
        clearTimeout(timer);
        await rm(scratch, { recursive: true, force: true });
        return code;
      })();
      return stopped;
    },
  };
}

// Starts the server and a headless chromium, and opens the screens.
// Options: viewport ({width, height}, default 1400×900), serve (options of startServe),
// open (default true: go to the app's address and wait for the page's load event).
// Resolves to { page, context, browser, baseUrl, appUrl, token, serve, messages,
// cspViolations(), screenshot(name), stop() }. `messages` collects the page's console messages
// and uncaught errors as { type, text }; stop() closes the browser, stops the server and
// resolves to the server's exit status.
export async function launch({ viewport = { width: 1400, height: 900 }, serve: serveOptions, open = true } = {}) {
  const serve = await startServe(serveOptions);
  let browser;
  try {
    browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs, headless: true });
  } catch (error) {
    await serve.stop();
    throw error;
  }
  const context = await browser.newContext({ viewport });
  // Policy violations are recorded from the page itself as well as from the console.
  await context.addInitScript(() => {
    window.__qaymoraCspViolations = [];
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__qaymoraCspViolations.push(`${event.violatedDirective}: ${event.blockedURI}`);
    });
  });
  const page = await context.newPage();
  const messages = [];
  page.on('console', (message) => messages.push({ type: message.type(), text: message.text() }));
  page.on('pageerror', (error) => messages.push({ type: 'pageerror', text: String(error) }));
  const app = {
    page,
    context,
    browser,
    baseUrl: serve.baseUrl,
    appUrl: serve.appUrl,
    token: serve.token,
    serve,
    messages,
    async cspViolations() {
      const fromPage = await page.evaluate(() => window.__qaymoraCspViolations ?? []);
      const fromConsole = messages.filter((m) => /Content Security Policy/i.test(m.text)).map((m) => m.text);
      return [...fromConsole, ...fromPage];
    },
    async screenshot(name) {
      await mkdir(artifactsDir, { recursive: true });
      const path = join(artifactsDir, `${name}.png`);
      await page.screenshot({ path, fullPage: true });
      return path;
    },
    async stop() {
      await browser.close().catch(() => {});
      return serve.stop();
    },
  };
  if (open) {
    try {
      await page.goto(serve.appUrl, { waitUntil: 'load' });
    } catch (error) {
      await app.stop();
      throw error;
    }
  }
  return app;
}

function signalNumber(signal) {
  return { SIGHUP: 1, SIGINT: 2, SIGKILL: 9, SIGSEGV: 11, SIGTERM: 15, SIGABRT: 6 }[signal] ?? 0;
}
