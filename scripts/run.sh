#!/usr/bin/env bash
# Sets up, builds and runs the main job.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release --target qaymora >/dev/null
exe="$root/build/release/src/qaymora"
"$exe" --help
echo
"$exe" commands
