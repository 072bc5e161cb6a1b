// Runs the browser tests: every *.test.mjs in this folder (or the files named), one after
// another, each with node's test runner. Each starts its own server and browser; two at once
// would only compete for the cores.
import { spawnSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const files = process.argv.length > 2
  ? process.argv.slice(2).map((f) => resolve(f))
  : readdirSync(here).filter((f) => f.endsWith('.test.mjs')).sort().map((f) => join(here, f));
if (files.length === 0) {
  console.error('e2e: no *.test.mjs files found');
  process.exit(1);
}
const failed = [];
for (const file of files) {
  const run = spawnSync(process.execPath, ['--test', file], { stdio: 'inherit' });
  if (run.status !== 0) failed.push(file);
}
if (failed.length) console.error(`e2e: failed: ${failed.join(', ')}`);
process.exit(failed.length ? 1 : 0);
