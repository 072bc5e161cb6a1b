// Helpers of the history and settings browser tests: saved results made quickly through the
// bridge (not by auditing), calls to the bridge from the page, and moving between screens.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { cliPath, repoRoot } from './harness.mjs';

// A real result of the sample site, recorded from the core.
export const sampleResult = JSON.parse(
  readFileSync(join(repoRoot, 'ui', 'tests', 'fixtures', 'sample-audited.json'), 'utf8'),
).result;

// The record of the i-th generated result: a distinct domain and a save time one minute apart,
// so the newest-first order is the reverse of i.
export function generatedRecord(i, { body = sampleResult, grade, score, domain } = {}) {
  const host = domain ?? `site${String(i).padStart(5, '0')}.example`;
  const base = body?.overall ?? { score: 70, grade: 'B', coveragePercent: 80, totalChecks: 72, passedChecks: 50 };
  // The body says what the summary says: the store refuses a summary that contradicts its body.
  const overall = {
    ...base,
    ...(score === undefined ? {} : { score }),
    ...(grade === undefined ? {} : { grade }),
  };
  const result = body === null ? { generated: i } : { ...body, domain: host, url: `https://${host}/`, overall };
  const at = new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString();
  return {
    id: `gen-${String(i).padStart(5, '0')}`,
    savedAt: at,
    requestedUrl: `http://${host}`,
    finalUrl: `https://${host}/`,
    domain: host,
    schemaVersion: 1,
    engineVersion: body?.engineVersion ?? '1.4.0',
    score: overall.score,
    grade: overall.grade,
    coveragePercent: overall.coveragePercent,
    totalChecks: overall.totalChecks,
    passedChecks: overall.passedChecks,
    resultJson: JSON.stringify(result),
  };
}

// Calls a bridge command from the page, with the page's launch token; throws the failure text.
export async function call(page, command, args = {}) {
  const answer = await page.evaluate(
    async ({ command, args }) => {
      const token = document.querySelector('meta[name="qaymora-token"]').getAttribute('content');
      const response = await fetch('/api/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Qaymora-Token': token },
        body: JSON.stringify({ command, args }),
      });
      return response.json();
    },
    { command, args },
  );
  if (!answer.ok) throw new Error(`${command}: ${JSON.stringify(answer.error)}`);
  return answer.value;
}

// Saves the records in batches of parallel calls. The first goes alone: it creates the database,
// and a call that meets the schema half made refuses the file.
export async function saveRecords(page, records) {
  if (records.length === 0) return;
  await call(page, 'save_audit_record', { record: records[0] });
  for (let i = 1; i < records.length; i += 20) {
    await Promise.all(records.slice(i, i + 20).map((record) => call(page, 'save_audit_record', { record })));
  }
}

export async function hasCommand(page, name) {
  const list = await call(page, 'list_commands');
  return list.some((c) => c.name === name);
}

const NAV = {
  ar: { audit: 'التدقيق', history: 'السجلّ', settings: 'الإعدادات' },
  en: { audit: 'Audit', history: 'History', settings: 'Settings' },
};

export async function goTo(page, lang, screen) {
  await page.click(`nav .btn-nav[title="${NAV[lang][screen]}"]`);
  await page.waitForSelector(`[data-screen="${screen}"]:not([hidden])`);
}

// Saves through one `qaymora invoke --stdio` conversation, which is much quicker than the page.
export async function seedThroughStdio(dataHome, records) {
  const child = spawn(cliPath, ['invoke', '--stdio'], {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const pending = new Map();
  lines.on('line', (line) => {
    const answer = JSON.parse(line);
    const done = pending.get(answer.id);
    pending.delete(answer.id);
    if (!answer.ok) done.reject(new Error(JSON.stringify(answer.error)));
    else done.resolve(answer.value);
  });
  const send = (id, command, args) =>
    new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      child.stdin.write(`${JSON.stringify({ id, command, args })}\n`);
    });
  await send(0, 'storage_info', {});
  for (let i = 0; i < records.length; i += 200) {
    await Promise.all(records.slice(i, i + 200).map((record, k) => send(i + k + 1, 'save_audit_record', { record })));
  }
  child.stdin.end();
  await new Promise((resolve) => child.on('exit', resolve));
}
