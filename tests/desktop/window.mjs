// Drives the real desktop window (qaymora-desktop-test) under Xvfb through its test control
// channel: JSON lines on its stdin, answers and events on its stdout.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { inflateSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '../..');
export const desktopPath =
  process.env.QAYMORA_DESKTOP_TEST ?? join(repoRoot, 'build/release/src/qaymora-desktop-test');
export const cliPath = process.env.QAYMORA_CLI ?? join(repoRoot, 'build/release/src/qaymora');
export const artifactsDir =
  process.env.QAYMORA_E2E_ARTIFACTS ?? join(repoRoot, 'build/release/e2e-artifacts');

// A private X server with a screen larger than the window; its display name.
export async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const number = await new Promise((done, fail) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) done(text.trim());
    });
    child.once('exit', (code) => fail(new Error(`Xvfb ended with ${code}`)));
  });
  return {
    display: `:${number}`,
    stop: () => child.kill('SIGTERM'),
  };
}

// Fresh XDG folders for one run of the window.
export function scratchHome() {
  const root = mkdtempSync(join(tmpdir(), 'qaymora-desktop-'));
  const dirs = {};
  for (const name of ['data', 'cache', 'config', 'runtime']) {
    dirs[name] = join(root, name);
    mkdirSync(dirs[name], { mode: 0o700 });
  }
  return { root, ...dirs, remove: () => rmSync(root, { recursive: true, force: true }) };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class Window {
  constructor(child) {
    this.child = child;
    this.pending = new Map();
    this.events = [];
    this.waiters = [];
    this.nextId = 1;
    this.stderr = '';
    this.exit = new Promise((done) =>
      child.once('exit', (code, signal) => {
        // A call the window could not answer before it ended is answered here, so no test waits
        // for a reply that cannot come.
        for (const { fail } of this.pending.values()) fail(new Error(`the window ended before answering\n${this.stderr}`));
        this.pending.clear();
        done(code ?? 128 + (signal ? 15 : 0));
      }),
    );
    child.stderr.on('data', (chunk) => {
      this.stderr += chunk;
    });
    createInterface({ input: child.stdout }).on('line', (line) => {
      let message;
      try {
        message = JSON.parse(line);
      } catch {
        return;
      }
      if (message.event) {
        this.events.push(message);
        for (const w of [...this.waiters]) w();
      } else if (this.pending.has(message.id)) {
        const { done, fail } = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (message.ok) done(message.value);
        else fail(new Error(`${JSON.stringify(message.error)}`));
      }
    });
  }

  // A recording xdg-open comes first on PATH: no test starts a real browser.
  // `program` is the window to start: the test build of the product's, or the benchmark's bare one.
  static async open({ display, home, env = {}, program = desktopPath, args = [] }) {
    const bin = join(home.root, 'bin');
    mkdirSync(bin, { recursive: true });
    writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${join(home.root, 'opened.txt')}'\n`);
    chmodSync(join(bin, 'xdg-open'), 0o755);
    const child = spawn(program, args, {
      stdio: ['pipe', 'pipe', 'pipe'],
      env: {
        PATH: `${bin}:${process.env.PATH}`,
        HOME: home.root,
        DISPLAY: display,
        GSETTINGS_BACKEND: 'memory',
        XDG_DATA_HOME: home.data,
        XDG_CACHE_HOME: home.cache,
        XDG_CONFIG_HOME: home.config,
        XDG_RUNTIME_DIR: home.runtime,
        NO_AT_BRIDGE: '1',
        LANG: 'C.UTF-8',
        QAYMORA_DESKTOP_TEST_CONTROL: '1',
        ...env,
      },
    });
    const window = new Window(child);
    await window.waitForEvent('ready', 30_000);
    return window;
  }

  send(op, fields = {}) {
    const id = this.nextId++;
    return new Promise((done, fail) => {
      this.pending.set(id, { done, fail });
      this.child.stdin.write(`${JSON.stringify({ id, op, ...fields })}\n`);
    });
  }

  // The body of an async function in the page; its value.
  eval(js) {
    return this.send('eval', { js });
  }

  async waitFor(js, { timeout = 30_000, what = js } = {}) {
    const until = Date.now() + timeout;
    for (;;) {
      const value = await this.eval(js);
      if (value) return value;
      if (Date.now() > until) throw new Error(`timed out waiting for ${what}\n${this.stderr}`);
      await sleep(100);
    }
  }

  waitForEvent(name, timeout = 30_000) {
    return new Promise((done, fail) => {
      const check = () => {
        const found = this.events.find((e) => e.event === name && !e.taken);
        if (!found) return false;
        found.taken = true;
        this.waiters = this.waiters.filter((w) => w !== check);
        clearTimeout(timer);
        done(found);
        return true;
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== check);
        fail(new Error(`no ${name} event within ${timeout} ms\n${this.stderr}`));
      }, timeout);
      if (!check()) this.waiters.push(check);
    });
  }

  // Clicks a control that ends the window: the click's own answer may never come.
  async clickToClose(selector) {
    await this.eval(`document.querySelector(${JSON.stringify(selector)}).click();`).catch((error) => {
      if (!error.message.startsWith('the window ended before answering')) throw error;
    });
  }

  // Resolves with the exit status, or fails after `timeout`.
  async exited(timeout = 20_000) {
    let timer;
    const limit = new Promise((_, fail) => {
      timer = setTimeout(() => fail(new Error(`the window did not end\n${this.stderr}`)), timeout);
    });
    try {
      return await Promise.race([this.exit, limit]);
    } finally {
      clearTimeout(timer);
    }
  }

  // Process ids of the window's web content processes (WebKit names them so).
  webProcesses() {
    return descendants(this.child.pid).filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
      } catch {
        return false;
      }
    });
  }

  async kill() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGKILL');
      await this.exit;
    }
  }

  // Splash dismissed with Enter, as a user would, in the asked language.
  async pastSplash(lang = 'ar') {
    await this.waitFor(`return !!document.querySelector('[data-testid="splash"]')`);
    await this.eval(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));`);
    await this.waitFor(`return !document.querySelector('[data-testid="splash"]')`);
    if (lang === 'en') await this.eval(`document.querySelector('.btn-lang').click();`);
    await this.waitFor(`return document.documentElement.lang === ${JSON.stringify(lang)}`);
  }

  async auditSample() {
    await this.eval(`document.querySelector('[data-testid="sample"]').click();`);
    await this.waitFor(`return !!document.querySelector('[data-testid="result-view"]')`, {
      timeout: 60_000,
    });
    await this.waitFor(`return !!document.querySelector('.notice[data-channel="save"].tone-good')`);
  }

  // The web view's visible area as a PNG under the artefacts folder; its path.
  async snapshot(name) {
    mkdirSync(artifactsDir, { recursive: true });
    const path = join(artifactsDir, `desktop-${name}.png`);
    await this.send('snapshot', { path });
    return path;
  }

  async resize(width, height) {
    await this.send('resize', { width, height });
    await this.waitFor(
      `return innerWidth === ${width} && innerHeight === ${height}`,
      { what: `a ${width}×${height} view` },
    );
  }

  async assertNoOverflow() {
    const overflow = await this.eval(
      `return document.documentElement.scrollWidth - document.documentElement.clientWidth`,
    );
    assert.ok(overflow <= 0, `the page is ${overflow}px wider than the window`);
  }
}

// Every process below `root`, read from /proc.
export function descendants(root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  const found = [];
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, ppid] of parents) {
      if ((ppid === root || found.includes(ppid)) && !found.includes(pid)) {
        found.push(pid);
        grew = true;
      }
    }
  }
  return found;
}

// A PNG the window wrote (8-bit RGB or RGBA, not interlaced) as { width, height, at(x, y) },
// where at() is the pixel's darkness, 0 (white) to 255 (black).
export function readPng(path) {
  const file = readFileSync(path);
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  for (let at = 8; at < file.length; ) {
    const length = file.readUInt32BE(at);
    const type = file.toString('latin1', at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'bit depth');
      assert.equal(body[12], 0, 'interlace');
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, `colour type ${body[9]}`);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a);
      const pb = Math.abs(p - b);
      const pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      pixels[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  return {
    width,
    height,
    at(x, y) {
      const i = y * stride + x * channels;
      return 255 - Math.round((pixels[i] + pixels[i + 1] + pixels[i + 2]) / 3);
    },
  };
}
