#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build runs the whole suite, then the unit
# tests run again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)
# Many tests wait (browsers, servers, paced crawls): one more test than cores keeps them busy.
test_jobs=$((jobs + 1))

"$root/scripts/build.sh" release
(cd "$root/build/release" && ctest --output-on-failure -j "$test_jobs")

"$root/scripts/build.sh" sanitize --target unit_tests
(cd "$root/build/sanitize" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$test_jobs" -L "^unit$")
