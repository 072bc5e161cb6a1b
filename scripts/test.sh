#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build runs all but the unit tests, which run
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)

# The unit tests run once, in the sanitizer pass below; the release pass runs all the others.
"$root/scripts/build.sh" release --target other_tests
(cd "$root/build/release" && ctest --output-on-failure -j "$jobs" -LE "^unit$")

"$root/scripts/build.sh" sanitize --target unit_tests
(cd "$root/build/sanitize" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -L "^unit$")
