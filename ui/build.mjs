// Builds the screens into one folder of static files that the executables embed:
// index.html, favicon.svg, app.js, app.css and the font files the stylesheet names (fonts/...).
// Usage: node build.mjs <out-dir>
import { build } from 'esbuild';
import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const outDir = resolve(process.argv[2] ?? join(here, 'dist'));

try {
  await rm(outDir, { recursive: true, force: true });
  await mkdir(outDir, { recursive: true });
  await build({
    entryPoints: { app: join(here, 'src/main.tsx') },
    bundle: true,
    minify: true,
    format: 'iife',
    target: ['chrome110', 'safari16'],
    outdir: outDir,
    assetNames: 'fonts/[name]',
    loader: { '.woff2': 'file', '.woff': 'file' },
    jsx: 'automatic',
    jsxImportSource: 'preact',
    legalComments: 'none',
    logLevel: 'warning',
  });
  await writeFile(join(outDir, 'index.html'), await readFile(join(here, 'index.html')));
  await writeFile(join(outDir, 'favicon.svg'), await readFile(join(here, 'src', 'favicon.svg')));
} catch (error) {
  console.error(`ui build failed: ${error?.message ?? error}`);
  process.exit(1);
}
