#!/usr/bin/env bash
# Configures and builds one flavour: "release" (default) or "sanitize" (ASan + UBSan).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Lets clones and worktrees share cache entries; with the debug paths made relative below,
# this holds for the sanitizer build's -g objects too.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# The tests' precompiled header is cached too; these let ccache trust it.
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
flavour=${1:-release}
shift || true
case "$flavour" in
  release)  dir="$root/build/release"; flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  sanitize) dir="$root/build/sanitize"; flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1 -fdebug-prefix-map=$root=." -DQAYMORA_SANITIZE=ON -DQAYMORA_INTEGRATION_TESTS=OFF) ;;
  *) echo "build.sh: unknown flavour '$flavour' (release | sanitize)" >&2; exit 2 ;;
esac
if [[ ! -f "$dir/build.ninja" ]]; then
  cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
fi
cmake --build "$dir" "$@"
