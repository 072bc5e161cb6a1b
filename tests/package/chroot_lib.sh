# Shared by the package tests and the bare-machine check: a Debian 12 minbase root kept as a
# tarball outside the clone (made once with debootstrap, refreshed when older than a week), a
# fresh copy unpacked for every run, and commands run inside it in a private mount namespace so
# nothing stays mounted when they end. Needs root (or sudo without a password) and debootstrap.
# Source it; set QAYMORA_TEST_CACHE to move the cache.

if [[ $(id -u) -ne 0 ]]; then
  exec sudo --preserve-env=QAYMORA_TEST_CACHE,PATH bash "$0" "$@"
fi

chroot_cache=${QAYMORA_TEST_CACHE:-/var/cache/qaymora-test}
chroot_base="$chroot_cache/bookworm-minbase.tar.gz"
# Downloaded .debs survive between runs here; it is bound into every fresh root's apt cache.
chroot_debs="$chroot_cache/apt-archives"

# chroot_ensure_base: makes the base tarball when missing or stale; one maker at a time.
chroot_ensure_base() {
  mkdir -p "$chroot_cache" "$chroot_debs/partial"
  chmod 0755 "$chroot_cache"
  exec {chroot_lock}>"$chroot_cache/lock"
  flock "$chroot_lock"
  if [[ -f "$chroot_base" && -z $(find "$chroot_base" -mtime +7) ]]; then
    flock -u "$chroot_lock"
    return
  fi
  local tmp
  tmp=$(mktemp -d "$chroot_cache/base.XXXXXX")
  echo "chroot: making a Debian 12 minbase root (once; cached in $chroot_cache)" >&2
  # The host's apt sources name the archive (debootstrap's own default otherwise).
  local mirror
  mirror=${QAYMORA_DEBIAN_MIRROR:-$(apt-get indextargets --format '$(REPO_URI)' 'Codename: bookworm' \
    2>/dev/null | grep -v security | head -n1)}
  debootstrap --variant=minbase bookworm "$tmp/root" ${mirror:+"$mirror"} >"$tmp/debootstrap.log" 2>&1 ||
    { cat "$tmp/debootstrap.log" >&2; rm -rf "$tmp"; return 1; }
  # The same archives as the host (updates and security included), so versions match its own.
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    rm -f "$tmp/root/etc/apt/sources.list"
    cp /etc/apt/sources.list.d/debian.sources "$tmp/root/etc/apt/sources.list.d/"
  elif grep -q '^deb ' /etc/apt/sources.list 2>/dev/null; then
    grep '^deb ' /etc/apt/sources.list >"$tmp/root/etc/apt/sources.list"
  fi
  chroot_run "$tmp/root" apt-get update -qq
  rm -rf "$tmp/root/var/cache/apt/archives/"*.deb
  tar -C "$tmp/root" -czf "$tmp/base.tar.gz" .
  mv "$tmp/base.tar.gz" "$chroot_base"
  rm -rf "$tmp"
  flock -u "$chroot_lock"
}

# chroot_fresh DIR [TARBALL]: a new copy of the base (or of TARBALL) in DIR, which must not
# exist yet.
chroot_fresh() {
  mkdir -p "$1"
  tar -C "$1" -xzf "${2:-$chroot_base}"
  cp /etc/resolv.conf "$1/etc/resolv.conf" 2>/dev/null || true
}

# chroot_run DIR CMD...: CMD inside DIR with /proc, /dev and the .deb cache mounted, as root,
# with a plain environment.
chroot_run() {
  local dir=$1
  shift
  unshare --mount --fork -- bash -euc '
    dir=$1 debs=$2; shift 2
    mount -t proc proc "$dir/proc"
    mount --rbind /dev "$dir/dev"
    mkdir -p "$dir/var/cache/apt/archives"
    mount --bind "$debs" "$dir/var/cache/apt/archives"
    exec chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
      LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"' _ "$dir" "$chroot_debs" "$@"
}

# chroot_apt DIR CMD...: chroot_run while holding the lock of the shared .deb cache, which apt
# would otherwise refuse to share with another root using it at the same time.
chroot_apt() {
  local status=0
  {
    flock 9
    chroot_run "$@" || status=$?
  } 9>"$chroot_cache/apt.lock"
  return $status
}
