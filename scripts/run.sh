#!/usr/bin/env bash
# Sets up and builds, then opens the desktop window when a display is there (DISPLAY or
# WAYLAND_DISPLAY); otherwise audits the embedded sample site in the terminal (offline: its page
# is served from memory). Arguments always mean a terminal audit instead, e.g.
# `scripts/run.sh https://example.com/ --lang ar`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
if [[ $# -eq 0 && ( -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ) ]]; then
  "$root/scripts/build.sh" release --target qaymora-desktop >/dev/null
  exec "$root/build/release/src/qaymora-desktop"
fi
"$root/scripts/build.sh" release --target qaymora >/dev/null
exe="$root/build/release/src/qaymora"
if [[ $# -eq 0 ]]; then
  set -- https://demo.qaymora.test/ --no-save
fi
exec "$exe" audit "$@"
