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
chroot_fresh "$work/root"
cp "$deb" "$work/root/tmp/"
# Without recommended packages: the declared dependencies alone must be enough to run.
apt_install=(apt-get install -y -qq --no-install-recommends -o DPkg::Options::=--force-unsafe-io "/tmp/${deb##*/}")
# The base's package lists may be older than the archive: refresh them once when apt fails.
if ! chroot_apt "$work/root" "${apt_install[@]}" >"$work/apt.log" 2>&1; then
  chroot_apt "$work/root" apt-get update -qq
  chroot_apt "$work/root" "${apt_install[@]}" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; exit 1; }
fi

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

if dpkg-deb -c "$deb" | grep -q '/usr/bin/qaymora-desktop$'; then
  version=$(chroot_run "$work/root" qaymora-desktop --version)
  expected=$(chroot_run "$work/root" qaymora --version)
  [[ $version == *"$expected"* ]] ||
    { echo "qaymora-desktop --version said '$version', expected $expected" >&2; exit 1; }
else
  echo "note: the package has no qaymora-desktop; its check was not run"
fi
echo "installed and ran in a clean Debian 12 root"
