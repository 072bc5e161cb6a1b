#!/bin/sh
# One shard of a nightly portfolio run: audits this shard's stable share of the list into a fresh
# history, one SARIF file per site, a JUnit report of the shard, and the shard's results as a
# bundle for the merge job.
#
#   portfolio-shard.sh K N SITES_FILE OUT_DIR
#
# QAYMORA names the program (default: qaymora on the PATH); QAYMORA_JOBS the sites audited at
# once (default 4). Exits with the audit's status, except that a site's own verdict (unreachable,
# a gate, a stopped crawl) is left to the merge job's summary: only a failure of the run itself
# (1) or a usage error (2) fails the shard.
set -u
if [ $# -ne 4 ]; then
  echo "usage: portfolio-shard.sh K N SITES_FILE OUT_DIR" >&2
  exit 2
fi
k=$1 n=$2 sites=$3 out=$4
qaymora=${QAYMORA:-qaymora}
mkdir -p "$out/sarif" "$out/data"
# A history of this shard only, so its bundle holds exactly what this shard audited.
XDG_DATA_HOME=$(cd "$out/data" && pwd)
export XDG_DATA_HOME

"$qaymora" audit --from "$sites" --shard "$k/$n" --jobs "${QAYMORA_JOBS:-4}" \
  --format sarif --output-dir "$out/sarif" \
  --summary-format junit --summary-output "$out/junit-shard-$k.xml"
status=$?

# The bridge's answer is the backup's path as a JSON string, or null when there is nothing.
bundle=$("$qaymora" invoke save_auto_backup '{}' | sed -n 's/^"\(.*\)"$/\1/p') || exit 1
if [ -f "$bundle" ]; then
  cp "$bundle" "$out/bundle-shard-$k.json" || exit 1
fi
case $status in
  1 | 2) exit "$status" ;;
  *) exit 0 ;;
esac
