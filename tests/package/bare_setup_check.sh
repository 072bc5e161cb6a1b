#!/usr/bin/env bash
# By hand, not in CI: runs the README's setup command as root in a fresh Debian 12 minbase root
# on a copy of the committed tree, then checks that the tools the build and the tests use are
# there. With --build it also builds qaymora inside (long). The root is kept in the printed
# folder for a look; remove it afterwards.
# Usage: bare_setup_check.sh [--build]
set -euo pipefail
source "$(dirname "$0")/chroot_lib.sh"
repo=$(cd "$(dirname "$0")/../.." && pwd)

chroot_ensure_base
work=$(mktemp -d /var/tmp/qaymora-bare.XXXXXX)
chroot_fresh "$work/root"
mkdir -p "$work/root/src"
git -C "$repo" archive HEAD | tar -C "$work/root/src" -xf -
echo "bare: root in $work/root" >&2
# Roots this machine trusts on top of Debian's (an egress proxy's, say), as on any machine set up
# here; the ca-certificates package takes them in when setup installs it.
mkdir -p "$work/root/usr/local/share/ca-certificates"
cp /usr/local/share/ca-certificates/*.crt "$work/root/usr/local/share/ca-certificates/" \
  2>/dev/null || true

# apt-get and git are all a bare machine is assumed to have besides bash.
start=$(date +%s)
chroot_apt "$work/root" bash -c 'cd /src && bash scripts/setup.sh' 2>&1 | tee "$work/setup.log"
echo "bare: setup took $(($(date +%s) - start)) s" >&2

chroot_apt "$work/root" bash -euc '
  missing=()
  for tool in g++ cmake ninja ccache pkg-config git node npm chromium Xvfb nginx clang openssl \
      python3 dpkg-shlibdeps dpkg-deb lintian debootstrap rsvg-convert desktop-file-validate \
      appstreamcli man xdg-open pdftotext; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  [[ -d /src/ui/node_modules/esbuild ]] || missing+=("ui/node_modules")
  echo "node $(node --version), npm $(npm --version)"
  if ((${#missing[@]})); then echo "bare: missing after setup: ${missing[*]}"; exit 1; fi
  echo "bare: every tool is there"
  # A second run must find nothing to do.
  cd /src && out=$(bash scripts/setup.sh 2>&1) && [[ -z $out ]] || { echo "bare: second setup: $out"; exit 1; }
  echo "bare: a second setup does nothing"'

if [[ ${1:-} == --build ]]; then
  start=$(date +%s)
  chroot_run "$work/root" bash -c 'cd /src && bash scripts/build.sh release --target qaymora --parallel 2 &&
    build/release/src/qaymora audit https://demo.qaymora.test/ --no-save | head -n 8'
  echo "bare: build took $(($(date +%s) - start)) s" >&2
fi
