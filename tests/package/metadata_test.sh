#!/usr/bin/env bash
# Checks the menu entry, the AppStream file and the manual pages with the desktop's own
# validators, and the menu entry's names in both languages.
# Usage: metadata_test.sh PACKAGING_DIR
set -euo pipefail
export LC_ALL=C.UTF-8
dir=$1
fail() { echo "metadata: $*" >&2; exit 1; }

desktop=$dir/com.tarnixsoft.qaymorapro.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[[ -z $out ]] || fail "desktop-file-validate: $out"
for line in 'Name=قيمورة برو 2027' 'Name[en]=Qaymora Pro 2027' 'Exec=qaymora-desktop' \
  'Icon=com.tarnixsoft.qaymorapro'; do
  grep -qxF "$line" "$desktop" || fail "the menu entry lacks '$line'"
done
grep -qP '^Comment=.*\p{Arabic}' "$desktop" || fail "the menu entry has no Arabic comment"
grep -q '^Comment\[en\]=[A-Za-z]' "$desktop" || fail "the menu entry has no English comment"

appstreamcli validate --no-net "$dir/com.tarnixsoft.qaymorapro.metainfo.xml" ||
  fail "appstreamcli found problems in the AppStream file"

for page in "$dir"/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "${page##*/}: $warnings"
done
echo "menu entry, AppStream file and manual pages are valid"
