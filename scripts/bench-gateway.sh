#!/usr/bin/env bash
# Prints figures for the gateway: an 8 MiB body fetched by `qaymora invoke probe_url` against
# `curl -s -o /dev/null` of the same URL from a local nginx (wall time and peak RSS, best of N
# runs), then the decoding throughput benchmark. Not a test: it asserts nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-7}
"$root/scripts/build.sh" release --target qaymora --target bench_content_decoding >/dev/null
exe="$root/build/release/src/qaymora"
source "$root/scripts/bench-lib.sh"
bench_require bench-gateway nginx curl python3

head -c 8388608 /dev/urandom >"$work/www/body.bin"
python3 - "$work/www/body.html" <<'PY'
import sys
line = '<p class="x">قيمورة: نصّ صفحة عربية للقياس <a href="/p">رابط</a></p>\n'.encode()
body = (line * (8388608 // len(line) + 1))[:8388608]
body = body.decode("utf-8", "ignore").encode()  # never end inside a character
open(sys.argv[1], "wb").write(body + b" " * (8388608 - len(body)))
PY
bench_start_nginx
# One fetch first, so the body is in the page cache before anything is timed.
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/body.bin" && break
  sleep 0.05
done

python3 - "$exe" "$port" "$runs" "$work/out.json" <<'PY'
import json, os, re, statistics, subprocess, sys, time
exe, port, runs, out_path = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
cap = 8388608

# The child's output goes to a file and only its tail is read: a child forked from a large
# Python process would otherwise count Python's pages in its own peak RSS.
def run(argv):
    with open(out_path, "wb") as out:
        start = time.perf_counter()
        p = subprocess.Popen(argv, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{argv[0]} failed with status {status}")
    with open(out_path, "rb") as f:
        f.seek(max(0, os.path.getsize(out_path) - 65536))
        tail = f.read().decode("utf-8", "replace")
    return wall, usage.ru_maxrss * 1024, tail

def measure(argv, inner):
    walls, rsss, inners = [], [], []
    for _ in range(runs):
        wall, rss, tail = run(argv)
        walls.append(wall); rsss.append(rss); inners.append(inner(tail))
    return statistics.median(walls), max(rsss), statistics.median(inners)

def probe(path):
    args = json.dumps({"url": f"http://127.0.0.1:{port}/{path}", "allowInsecure": False})
    return [exe, "invoke", "probe_url", args]

def probe_inner(tail):
    wire = int(re.search(r'"wireBytes": (\d+)', tail).group(1))
    assert wire == cap, wire
    return int(re.search(r'"totalMs": (\d+)', tail).group(1)) / 1000

curl = ["curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", f"http://127.0.0.1:{port}/body.bin"]
print(f"8 MiB body from nginx on 127.0.0.1: median of {runs} runs (peak RSS: the highest)")
print(f"{'':34}{'process ms':>11}{'in-process ms':>15}{'peak RSS MiB':>14}{'RSS/cap':>9}")
c_wall, c_rss, c_inner = measure(curl, lambda tail: float(tail))
print(f"{'curl -s -o /dev/null':34}{c_wall*1000:11.1f}{c_inner*1000:15.1f}{c_rss/2**20:14.1f}{c_rss/cap:9.2f}")
for label, path in (("probe_url, octet-stream body", "body.bin"),
                    ("probe_url, HTML body in record", "body.html")):
    wall, rss, inner = measure(probe(path), probe_inner)
    print(f"{label:34}{wall*1000:11.1f}{inner*1000:15.1f}{rss/2**20:14.1f}{rss/cap:9.2f}"
          f"   ratio to curl: process {wall/c_wall:.2f}, in-process {inner/c_inner:.2f}")
print("(in-process: curl's time_total; the probe's timing.totalMs, which also covers its own")
print(" DNS and TCP measurement, building the gateway and the record)")
PY
echo
"$root/build/release/bench/bench_content_decoding" --benchmark_min_time=1
