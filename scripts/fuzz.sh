#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in build/fuzz, then runs each one (or only the one named) for a fixed number of runs.
#   scripts/fuzz.sh [target|all] [runs]      e.g. scripts/fuzz.sh url_fuzz 200000
# A target may have seeds in fuzz/seeds/<target>/ and a dictionary fuzz/<target>.dict. The
# corpus grows in build/fuzz/corpus/<target>/; a crashing input is left in build/fuzz/artifacts/.
# Exits non-zero when any run finds a crash, a leak, undefined behaviour or a hang.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-all}
runs=${2:-200000}
dir="$root/build/fuzz"
export CCACHE_BASEDIR="$root"

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is required (apt-get install clang)" >&2; exit 2; }
if [[ ! -f "$dir/build.ninja" ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQAYMORA_FUZZ=ON -DQAYMORA_BENCH=OFF >/dev/null
fi

if [[ "$target" == all ]]; then
  names=()
  for source in "$root"/fuzz/*.cpp; do names+=("$(basename "$source" .cpp)"); done
else
  [[ -f "$root/fuzz/$target.cpp" ]] || { echo "fuzz.sh: no fuzz/$target.cpp" >&2; exit 2; }
  names=("$target")
fi
cmake --build "$dir" --target "${names[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for name in "${names[@]}"; do
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus" "$dir/artifacts"
  args=(-runs="$runs" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1
        -artifact_prefix="$dir/artifacts/$name-")
  [[ -f "$root/fuzz/$name.dict" ]] && args+=(-dict="$root/fuzz/$name.dict")
  dirs=("$corpus")
  [[ -d "$root/fuzz/seeds/$name" ]] && dirs+=("$root/fuzz/seeds/$name")
  echo "== $name: $runs runs" >&2
  start=$(date +%s)
  if "$dir/fuzz/$name" "${args[@]}" "${dirs[@]}" 2>"$dir/$name.log"; then
    stats=$(grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' \
      "$dir/$name.log" | tr '\n' ' ')
    echo "$name: clean after $(( $(date +%s) - start )) s; $stats" \
      "corpus $(ls "$corpus" | wc -l) inputs" >&2
  else
    echo "$name: FAILED (log: $dir/$name.log)" >&2
    grep -E 'ERROR|SUMMARY|url fuzz|Test unit written' "$dir/$name.log" | head -20 >&2 || true
    status=1
  fi
done
exit $status
