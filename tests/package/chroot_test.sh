#!/usr/bin/env bash
# Installs the .deb into a fresh Debian 12 minbase root with apt, which must find every
# dependency the package declares, then runs the programs there: the sample-site audit (answered
# from memory, no network) and `qaymora-desktop --version` when the package has the window.
# Usage: chroot_test.sh PACKAGES_DIR
set -euo pipefail
source "$(dirname "$0")/chroot_lib.sh"
packages=$(cd "$1" && pwd)
deb=$(ls "$packages"/qaymora-pro_*.deb)

chroot_ensure_base
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
apt_opts=(-y -qq --no-install-recommends -o DPkg::Options::=--force-unsafe-io)

# apt DIR ARGS...: apt-get in the root; the base's package lists may be older than the archive,
# so they are refreshed once when apt fails.
apt() {
  if ! chroot_apt "$1" apt-get "${@:2}" >"$work/apt.log" 2>&1; then
    chroot_apt "$1" apt-get update -qq
    chroot_apt "$1" apt-get "${@:2}" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; return 1; }
  fi
}

# Installing the dependencies (GTK and WebKit with the window) is most of the time, so the base
# with exactly what apt installs for the declared Depends, recommended packages left out, is
# kept as a second tarball, named by that field and the base. The package itself is installed
# with apt into a fresh copy of it each run, which checks again that nothing is missing.
depends=$(dpkg-deb -f "$deb" Pre-Depends Depends)
key=$( (echo "$depends"; stat -c %Y "$chroot_base") | sha256sum | cut -c1-16)
deps_base=$chroot_cache/deps-$key.tar.gz
if [[ ! -f $deps_base ]]; then
  chroot_fresh "$work/deps"
  apt "$work/deps" satisfy "${apt_opts[@]}" "$(dpkg-deb -f "$deb" Depends)"
  tar -C "$work/deps" -cf - . | gzip -1 >"$work/deps.tar.gz"
  find "$chroot_cache" -maxdepth 1 -name 'deps-*.tar.gz' -mtime +7 -delete
  mv "$work/deps.tar.gz" "$deps_base"
  rm -rf "$work/deps"
fi
chroot_fresh "$work/root" "$deps_base"
cp "$deb" "$work/root/tmp/"
apt "$work/root" install "${apt_opts[@]}" "/tmp/${deb##*/}"
grep -q "^ii  qaymora-pro " <(chroot_run "$work/root" dpkg -l qaymora-pro) ||
  { echo "qaymora-pro is not installed in the clean root" >&2; exit 1; }

status=0
chroot_run "$work/root" qaymora audit https://demo.qaymora.test/ --no-save --lang en \
  >"$work/audit.out" 2>"$work/audit.err" || status=$?
if [[ $status -ne 0 ]]; then
  echo "qaymora audit exited $status in the clean root" >&2
  cat "$work/audit.err" >&2
  exit 1
fi
for line in "URL: +https://demo.qaymora.test/" "Overall score: +[0-9]+/100" "Grade: +[A-F]"; do
  grep -Eq "^$line" "$work/audit.out" ||
    { echo "the summary has no line matching '$line':" >&2; cat "$work/audit.out" >&2; exit 1; }
done

if dpkg-deb -c "$deb" | grep '/usr/bin/qaymora-desktop$' >/dev/null; then
  version=$(chroot_run "$work/root" qaymora-desktop --version)
  expected=$(chroot_run "$work/root" qaymora --version)
  [[ $version == *"$expected"* ]] ||
    { echo "qaymora-desktop --version said '$version', expected $expected" >&2; exit 1; }
else
  echo "note: the package has no qaymora-desktop; its check was not run"
fi
echo "installed and ran in a clean Debian 12 root"
