#!/usr/bin/env bash
# Prints the wall time of `qaymora compare` of two stored results, program start included.
# Usage: bench/compare_cli.sh [qaymora] [runs]
set -euo pipefail
q=${1:-$(dirname "$0")/../build/release/src/qaymora}
runs=${2:-20}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME=$data
"$q" invoke run_audit '{"url":"https://demo.qaymora.test/","allowInsecure":false}' 2>/dev/null >"$data/outcome.json"
for id in 11111111-1111-4111-8111-111111111111 22222222-2222-4222-8222-222222222222; do
  python3 -c 'import json,sys; r=json.load(open(sys.argv[2]))["result"]; print(json.dumps({"record":{"id":sys.argv[1],"savedAt":"2026-03-01T10:00:00+00:00","requestedUrl":r["url"],"finalUrl":r["url"],"domain":r["domain"],"schemaVersion":1,"engineVersion":r["engineVersion"],"score":r["overall"]["score"],"grade":r["overall"]["grade"],"coveragePercent":r["overall"]["coveragePercent"],"totalChecks":r["overall"]["totalChecks"],"passedChecks":r["overall"]["passedChecks"],"resultJson":json.dumps(r)}}))' "$id" "$data/outcome.json" |
    "$q" invoke save_audit_record - >/dev/null
done
python3 - "$q" "$runs" <<'PY'
import subprocess, sys, time
q, runs = sys.argv[1], int(sys.argv[2])
times = []
for _ in range(runs):
    t = time.perf_counter()
    subprocess.run([q, "compare", "11111111-1111-4111-8111-111111111111",
                    "22222222-2222-4222-8222-222222222222", "--format", "json"],
                   check=True, stdout=subprocess.DEVNULL)
    times.append((time.perf_counter() - t) * 1000)
times.sort()
print(f"qaymora compare (two stored results, start included): median {times[len(times)//2]:.1f} ms, "
      f"min {times[0]:.1f} ms, max {times[-1]:.1f} ms over {runs} runs (target <= 80 ms)")
PY
