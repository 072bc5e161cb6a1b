#!/usr/bin/env bash
# Sets up, builds and audits the embedded sample site (offline: its page is served from memory).
# Further arguments replace the default ones, e.g. `scripts/run.sh https://example.com/ --lang ar`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release --target qaymora >/dev/null
exe="$root/build/release/src/qaymora"
if [[ $# -eq 0 ]]; then
  set -- https://demo.qaymora.test/ --no-save
fi
exec "$exe" audit "$@"
