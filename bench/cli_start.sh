#!/usr/bin/env bash
# CPU time (user + system, ms, whole command) of commands that need no network, this build beside a reference
# binary (today's main, built once and copied aside) in the same run, alternating; medians.
# Also the shared objects each program maps at start.
# Usage: bench/cli_start.sh REFERENCE [qaymora] [runs]
set -euo pipefail
ref=${1:?usage: bench/cli_start.sh REFERENCE [qaymora] [runs]}
q=${2:-$(dirname "$0")/../build/release/src/qaymora}
runs=${3:-200}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME=$data
"$q" invoke run_audit '{"url":"https://demo.qaymora.test/","allowInsecure":false}' 2>/dev/null >"$data/outcome.json"
for id in 11111111-1111-4111-8111-111111111111 22222222-2222-4222-8222-222222222222; do
  python3 -c 'import json,sys; r=json.load(open(sys.argv[2]))["result"]; print(json.dumps({"record":{"id":sys.argv[1],"savedAt":"2026-03-01T10:00:00+00:00","requestedUrl":r["url"],"finalUrl":r["url"],"domain":r["domain"],"schemaVersion":1,"engineVersion":r["engineVersion"],"score":r["overall"]["score"],"grade":r["overall"]["grade"],"coveragePercent":r["overall"]["coveragePercent"],"totalChecks":r["overall"]["totalChecks"],"passedChecks":r["overall"]["passedChecks"],"resultJson":json.dumps(r)}}))' "$id" "$data/outcome.json" |
    "$q" invoke save_audit_record - >/dev/null
done
python3 - "$ref" "$q" "$runs" <<'PY'
import os, subprocess, sys
ref, new, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
a, b = "11111111-1111-4111-8111-111111111111", "22222222-2222-4222-8222-222222222222"
commands = [("--version", ["--version"]), ("history", ["history"]), ("show", ["show", a]),
            ("compare", ["compare", a, b])]

def cpu_ms(program, args):
    child = subprocess.Popen([program, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{program} {' '.join(args)} ended with {child.returncode}")
    return (usage.ru_utime + usage.ru_stime) * 1000

def objects(program):
    out = subprocess.run(["ldd", program], check=True, capture_output=True, text=True).stdout
    return sum(1 for line in out.splitlines() if "=>" in line or line.strip().startswith("/"))

print(f"shared objects at start: reference {objects(ref)}, this build {objects(new)}")
for name, args in commands:
    times = {ref: [], new: []}
    for _ in range(runs):
        for program in (ref, new):
            times[program].append(cpu_ms(program, args))
    med = {p: sorted(t)[len(t) // 2] for p, t in times.items()}
    print(f"qaymora {name:<10} CPU median {med[new]:5.1f} ms, reference {med[ref]:5.1f} ms "
          f"= {med[new] / med[ref]:.2f}× over {runs} runs each (target <= 12 ms)")
PY
