#!/usr/bin/env bash
# Makes the packages a person installs, into build/packages/:
#   qaymora-pro_<version>_<arch>.deb          programs in /usr/bin, menu entry, icons, manual
#                                             pages; dependencies computed by dpkg-shlibdeps
#   qaymora-pro-<version>-linux-<arch>.tar.gz  a portable folder: the programs and portable.flag,
#                                             so the data stays in Data beside them
# qaymora-desktop is packaged when the build has that target; otherwise it is left out with a
# note. QAYMORA_BUILD_DIR chooses a build tree that is already built (default: build/release,
# built here first); QAYMORA_PACKAGES_DIR the output folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QAYMORA_BUILD_DIR:-$root/build/release}
out=${QAYMORA_PACKAGES_DIR:-$root/build/packages}
package=qaymora-pro
maintainer="Tarnix Soft <packages@tarnixsoft.example>"

for tool in dpkg-deb dpkg-shlibdeps rsvg-convert; do
  command -v "$tool" >/dev/null || { echo "package: $tool is missing (run scripts/setup.sh)" >&2; exit 2; }
done

if [[ -z ${QAYMORA_BUILD_DIR:-} ]]; then
  "$root/scripts/build.sh" release --target qaymora --target icons >/dev/null
fi
programs=(qaymora)
if ninja -C "$build" -t query qaymora-desktop >/dev/null 2>&1; then
  [[ -n ${QAYMORA_BUILD_DIR:-} ]] || "$root/scripts/build.sh" release --target qaymora-desktop >/dev/null
  programs+=(qaymora-desktop)
else
  echo "package: note: this build has no qaymora-desktop target; the packages hold qaymora only" >&2
fi

version=$("$build/src/qaymora" --version)
[[ $version =~ ^[0-9]+(\.[0-9]+)*$ ]] || { echo "package: unexpected version '$version'" >&2; exit 1; }
arch=$(dpkg --print-architecture)
# File times in both packages: the last commit's, so the same sources give the same archives.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
umask 022
stage=$work/deb

DESTDIR=$stage cmake --install "$build" --prefix /usr --strip >/dev/null
for program in "${programs[@]}"; do
  [[ -x $stage/usr/bin/$program ]] || { echo "package: $program was not installed" >&2; exit 1; }
done
icons=$(find "$stage/usr/share/icons/hicolor" -name '*.png' | wc -l)
[[ $icons -eq 6 ]] || { echo "package: expected 6 PNG icons, found $icons" >&2; exit 1; }

# What dh_strip would drop too: compiler notes that only take room.
for program in "${programs[@]}"; do
  strip --remove-section=.comment --remove-section=.note "$stage/usr/bin/$program"
done

# Debian's documents: the copyright file, the compressed changelog and manual pages.
doc=$stage/usr/share/doc/$package
install -D -m 0644 "$root/packaging/debian/lintian-overrides" \
  "$stage/usr/share/lintian/overrides/$package"
install -m 0644 "$root/packaging/debian/copyright" "$doc/copyright"
gzip -9n <"$root/packaging/debian/changelog" >"$doc/changelog.Debian.gz"
find "$stage/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f ! -path "$stage/usr/bin/*" -exec chmod 0644 {} +
chmod 0755 "$stage/usr/bin/"*

# Shared-library dependencies of the programs as they were built.
mkdir -p "$work/shlibs/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" \
  >"$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "${programs[@]/#/$stage/usr/bin/}" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[[ $depends == *libc6* ]] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
# HTTPS verdicts need the system's trusted roots; help pages and links open with xdg-open.
# libcurl is opened at run time, so dpkg-shlibdeps does not see it.
depends="$depends, libcurl4 (>= 7.85.0), ca-certificates"

deb_version="$version-1"
mkdir -p "$stage/DEBIAN"
(cd "$stage" && find usr -type f -printf '%P\0' | sort -z |
  xargs -0 -I{} md5sum "usr/{}") >"$stage/DEBIAN/md5sums"
cat >"$stage/DEBIAN/control" <<EOF
Package: $package
Version: $deb_version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Recommends: xdg-utils, fonts-noto-color-emoji
Section: web
Priority: optional
Homepage: https://qaymora.tarnixsoft.example/
Description: website auditor with honest scores (Qaymora Pro 2027)
 Qaymora Pro 2027 (قيمورة برو 2027) audits a website: one probe, a polite
 crawl, 72 rules in nine pillars (security, SEO, speed, responsive design,
 crawl and links, content, infrastructure, compliance, accessibility), a
 score per pillar and an overall grade. No number is invented: a value that
 could not be measured is shown as unavailable with its reason.
 .
 Results are kept in a local history, exported as HTML, Markdown, JSON,
 SARIF or a short digest, and compared over time. The interface is Arabic
 first and English second. This package holds the command-line program
 qaymora and, when built, the desktop window qaymora-desktop.
EOF

mkdir -p "$out"
rm -f "$out"/${package}_*.deb "$out"/$package-*.tar.gz  # only this build's packages stay
deb=$out/${package}_${deb_version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"

# The portable folder: the programs, the flag that keeps the data beside them, and notes.
name=$package-$version-linux-$arch
folder=$work/portable/$name
mkdir -p "$folder"
for program in "${programs[@]}"; do
  install -m 0755 "$stage/usr/bin/$program" "$folder/$program"
done
cat >"$folder/portable.flag" <<'EOF'
This file makes the programs in this folder keep their data (history, backups, caches) in the
Data folder beside them. Remove it to use the per-user data folder instead.
EOF
install -m 0644 "$root/packaging/debian/copyright" "$folder/COPYRIGHT.txt"
install -m 0644 "$root/README.md" "$folder/README.md"
tarball=$out/$name.tar.gz
tar -C "$work/portable" --sort=name --owner=0 --group=0 --numeric-owner \
  --mtime="@$SOURCE_DATE_EPOCH" -cf - "$name" | gzip -9n >"$tarball"
echo "$tarball"
