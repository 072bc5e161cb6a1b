#!/usr/bin/env bash
# Prints figures of the web UI in Debian's chromium against `qaymora serve` (bundle size, result
# view draw, language switch); see bench/ui_timing.mjs. Not a test: it asserts nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" release --target qaymora >/dev/null
RUNS=${RUNS:-7} node "$root/bench/ui_timing.mjs" "$root/build/release/src/ui-dist"
