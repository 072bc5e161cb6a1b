#!/usr/bin/env bash
# Installs every system package the build and the tests need, then the web UI's npm packages.
# Idempotent: when everything is present it only asks dpkg and compares two file times.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  g++ cmake ninja-build ccache pkg-config git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libbrotli-dev
  libgumbo-dev libicu-dev libidn2-dev libsqlite3-dev libsodium-dev minisign
  openssl nginx python3 python3-jsonschema python3-markdown chromium poppler-utils xdg-utils
  xvfb time libcpp-httplib-dev clang libclang-rt-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  fonts-noto-color-emoji
)
# Node.js and npm come from Debian unless a node is already on PATH. A node from elsewhere
# usually bundles its own npm, and Debian's npm package would try to replace that node.
if ! command -v node >/dev/null; then
  packages+=(nodejs npm)
elif ! command -v npm >/dev/null; then
  packages+=(npm)
fi
# Making the packages and testing them (scripts/package.sh, ctest -L package).
packages+=(dpkg-dev lintian debootstrap librsvg2-bin desktop-file-utils appstream man-db)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ "$status" == ii* ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The UI's packages, from its lock file; skipped while the installed tree is newer than the lock.
ui="$root/ui"
if [[ ! -f "$ui/node_modules/.package-lock.json" ||
      "$ui/package-lock.json" -nt "$ui/node_modules/.package-lock.json" ]]; then
  echo "setup: npm ci in ui/" >&2
  (cd "$ui" && npm ci --no-audit --no-fund --loglevel=error)
fi
