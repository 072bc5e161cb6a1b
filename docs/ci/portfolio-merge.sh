#!/bin/sh
# The merge job of a nightly portfolio run: adds last night's history and every shard's bundle to
# a fresh history, prints the portfolio summary of the sites audited since SINCE (with the change
# since each domain's previous result), writes it as JUnit and Markdown, and keeps the merged
# history as a bundle for the next night.
#
#   portfolio-merge.sh OUT_DIR SINCE [PREVIOUS_HISTORY.json] BUNDLE.json…
#
# SINCE is the run's start (YYYY-MM-DD or an RFC 3339 time). QAYMORA names the program;
# QAYMORA_GATES holds the summary's gates (default: --fail-on-regression), for instance
# "--fail-under 70 --fail-on-regression". Exits with the portfolio's status: 0, 1 failure
# (a bundle refused), 4 a gate not met.
set -u
if [ $# -lt 2 ]; then
  echo "usage: portfolio-merge.sh OUT_DIR SINCE [PREVIOUS_HISTORY.json] BUNDLE.json…" >&2
  exit 2
fi
out=$1 since=$2
shift 2
qaymora=${QAYMORA:-qaymora}
mkdir -p "$out/data"
XDG_DATA_HOME=$(cd "$out/data" && pwd)
export XDG_DATA_HOME

merged=0
if [ $# -gt 0 ]; then
  "$qaymora" import --merge "$@" || merged=1
fi

# shellcheck disable=SC2086  # the gates are separate options
"$qaymora" portfolio --since "$since" ${QAYMORA_GATES:---fail-on-regression} \
  --summary-format junit --summary-output "$out/portfolio.xml"
status=$?
# shellcheck disable=SC2086
"$qaymora" portfolio --since "$since" ${QAYMORA_GATES:---fail-on-regression} \
  --summary-format markdown --summary-output "$out/portfolio.md" >/dev/null

# The bridge's answer is the backup's path as a JSON string, or null when there is nothing.
bundle=$("$qaymora" invoke save_auto_backup '{}' | sed -n 's/^"\(.*\)"$/\1/p') || exit 1
if [ -f "$bundle" ]; then
  cp "$bundle" "$out/history.json" || exit 1
fi
if [ "$status" -eq 0 ] && [ "$merged" -ne 0 ]; then
  exit 1
fi
exit "$status"
