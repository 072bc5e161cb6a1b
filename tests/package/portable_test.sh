#!/usr/bin/env bash
# Unpacks the portable archive into a scratch folder and audits the sample site with it, saving,
# while HOME and the XDG folders point at an empty folder: the history must appear in Data
# beside the programs and nothing under the per-user folders.
# Usage: portable_test.sh PACKAGES_DIR
set -euo pipefail
tarball=$(ls "$1"/qaymora-pro-*-linux-*.tar.gz)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "portable: $*" >&2; exit 1; }

# One top folder; nobody but the owner may write anything in it.
tops=$(tar -tzf "$tarball" | cut -d/ -f1 | sort -u)
[[ $(wc -l <<<"$tops") -eq 1 ]] || fail "more than one top folder: $tops"
if tar -tvzf "$tarball" | awk '{print $1}' | grep -q '^.....w\|^........w'; then
  fail "entries writable by group or others: $(tar -tvzf "$tarball" | grep '^.....w\|^........w')"
fi

mkdir "$work/unpacked" "$work/home"
tar -C "$work/unpacked" -xzf "$tarball"
app=$work/unpacked/$tops
[[ -f $app/portable.flag ]] || fail "no portable.flag file in $tops"
[[ -x $app/qaymora ]] || fail "no executable qaymora in $tops"

run() {
  env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 XDG_DATA_HOME="$work/home/data" \
    XDG_CACHE_HOME="$work/home/cache" XDG_CONFIG_HOME="$work/home/config" "$@"
}
status=0
run "$app/qaymora" audit https://demo.qaymora.test/ --lang en >"$work/audit.out" 2>"$work/audit.err" ||
  status=$?
[[ $status -eq 0 ]] || { cat "$work/audit.err" >&2; fail "qaymora audit exited $status"; }
grep -Eq '^Overall score: +[0-9]+/100' "$work/audit.out" || fail "no summary: $(cat "$work/audit.out")"

[[ -s $app/Data/qaymora.db ]] || fail "no history database in Data beside the programs"
leftovers=$(find "$work/home" -mindepth 1)
[[ -z $leftovers ]] || fail "files written under HOME/XDG: $leftovers"

run "$app/qaymora" invoke storage_info >"$work/info.json"
python3 - "$work/info.json" "$app/Data" <<'PY' || fail "storage_info: $(cat "$work/info.json")"
import json, sys
info = json.load(open(sys.argv[1]))
assert info["mode"] == "portable", info["mode"]
assert info["dataDir"] == sys.argv[2], info["dataDir"]
assert info["auditCount"] == 1, info["auditCount"]
PY
if [[ -e $app/qaymora-desktop ]]; then
  run "$app/qaymora-desktop" --version >/dev/null || fail "qaymora-desktop --version failed"
fi
echo "the portable copy keeps its data in $tops/Data"
