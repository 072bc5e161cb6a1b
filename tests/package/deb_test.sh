#!/usr/bin/env bash
# Checks the .deb without installing it: lintian finds no error, the files a person expects are
# there with safe permissions, and the dependencies were computed.
# Usage: deb_test.sh PACKAGES_DIR
set -euo pipefail
deb=$(ls "$1"/qaymora-pro_*.deb)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "deb: $*" >&2; exit 1; }

# Errors fail the test; warnings are printed for whoever reads the log.
status=0
lintian --tag-display-limit 0 --fail-on error "$deb" >"$work/lintian.out" 2>&1 || status=$?
grep -v 'root privileges is not recommended' "$work/lintian.out" || true
# Exit status 2: an error tag (--fail-on); anything else but 0: lintian itself failed.
[[ $status -ne 2 ]] || fail "lintian reported errors"
[[ $status -eq 0 ]] || fail "lintian could not check the package (status $status)"
! grep -q '^E: ' "$work/lintian.out" || fail "lintian reported errors"

dpkg-deb -c "$deb" >"$work/contents"
expected=(
  ./usr/bin/qaymora
  ./usr/share/doc/qaymora-pro/copyright
  ./usr/share/doc/qaymora-pro/changelog.Debian.gz
  ./usr/share/man/man1/qaymora.1.gz
  ./usr/share/icons/hicolor/scalable/apps/com.tarnixsoft.qaymorapro.svg
)
for size in 16 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/com.tarnixsoft.qaymorapro.png")
done
if grep -q ' ./usr/bin/qaymora-desktop$' "$work/contents"; then
  expected+=(./usr/share/applications/com.tarnixsoft.qaymorapro.desktop
    ./usr/share/metainfo/com.tarnixsoft.qaymorapro.metainfo.xml
    ./usr/share/man/man1/qaymora-desktop.1.gz)
fi
for path in "${expected[@]}"; do
  grep -q " $path\$" "$work/contents" || fail "missing $path"
done
awk '$2 != "root/root" {print}' "$work/contents" | grep . && fail "files not owned by root"
awk '$1 ~ /^.....w|^........w/ {print}' "$work/contents" | grep . && fail "group- or world-writable files"
awk '$1 ~ /^-/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" {print}' "$work/contents" | grep . &&
  fail "programs not mode 0755"

depends=$(dpkg-deb -f "$deb" Depends)
for dep in libc6 libcurl4 libssl3 libsqlite3-0 ca-certificates; do
  [[ $depends == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done
# The copyright file must be machine-readable.
# (Read whole: a reader that stops early would end tar with SIGPIPE under pipefail.)
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/qaymora-pro/copyright)
[[ ${copyright%%$'\n'*} == 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ]] ||
  fail "copyright is not in the machine-readable format"
echo "the .deb passes lintian and holds what it should"
