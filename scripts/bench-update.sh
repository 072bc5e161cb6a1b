#!/usr/bin/env bash
# Prints figures for the updater: minisign verification of a 100 MB package (prehashed and
# legacy forms, MB/s) and the peak RSS of downloading it from a local server, verifying it and
# handing it to a stand-in installer (target: at most 32 MB). Not a test: it asserts nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" release --target bench_update_package >/dev/null
exe="$root/build/release/bench/bench_update_package"
for tool in minisign python3; do
  command -v "$tool" >/dev/null || { echo "bench-update: $tool is required" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'kill "${server:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
size=$((100 * 1000 * 1000))
head -c "$size" /dev/urandom >"$work/pkg.deb"
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
# The trusted comment names the file and the release, as the maker signs them.
minisign -S -s "$work/key.sec" -m "$work/pkg.deb" -x "$work/pkg.deb.minisig" \
  -t "$(printf 'file:pkg.deb\tversion:9.0.0')" >/dev/null
minisign -S -l -s "$work/key.sec" -m "$work/pkg.deb" -x "$work/legacy.minisig" -t bench >/dev/null
"$exe" verify "$work/pkg.deb" "$work/pkg.deb.minisig" "$work/key.pub"
"$exe" verify "$work/pkg.deb" "$work/legacy.minisig" "$work/key.pub"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/key.pub')" 2>/dev/null && break
  sleep 0.1
done
"$exe" download "http://127.0.0.1:$port/pkg.deb" "http://127.0.0.1:$port/pkg.deb.minisig" "$size" \
  "$(base64 -w0 "$work/key.pub")"
