#!/usr/bin/env bash
# Prints figures for crawl sessions: one fetch_batch of 200 URLs (GET, then HEAD) through
# `qaymora invoke --stdio` against a local nginx, its wall time against the politeness floor
# (199 intervals between 200 request starts to one host:port), requests per second and the
# process's CPU time per request. Not a test: it asserts nothing. RUNS=n repeats each batch.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-1}
"$root/scripts/build.sh" release --target qaymora >/dev/null
exe="$root/build/release/src/qaymora"
source "$root/scripts/bench-lib.sh"
bench_require bench-crawl nginx python3


mkdir -p "$work/www/p"
python3 - "$work/www" <<'PY'
import sys
www = sys.argv[1]
for i in range(200):
    links = "".join(f'<a href="/p/{(i + k) % 200}.html">صفحة {(i + k) % 200}</a>' for k in range(1, 20))
    body = f'<!DOCTYPE html><html lang="ar"><title>صفحة {i}</title><body><p>{"نصّ " * 400}</p>{links}</body></html>'
    open(f"{www}/p/{i}.html", "w").write(body)
open(f"{www}/robots.txt", "w").write("User-agent: *\nAllow: /\n")
PY
bench_start_nginx

python3 - "$exe" "$port" "$runs" <<'PY'
import json, os, subprocess, sys, time
exe, port, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
tick = os.sysconf("SC_CLK_TCK")

def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick  # utime + stime

p = subprocess.Popen([exe, "invoke", "--stdio"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     text=True)
def call(n, command, args):
    p.stdin.write(json.dumps({"id": n, "command": command, "args": args}) + "\n")
    p.stdin.flush()
    answer = json.loads(p.stdout.readline())
    if not answer.get("ok"):
        sys.exit(f"{command} failed: {answer}")
    return answer["value"]

facts = call(0, "open_session", {"rootUrl": f"http://127.0.0.1:{port}/", "allowInsecure": False})
run_id, interval = facts["runId"], facts["minIntervalMs"] / 1000
urls = [f"/p/{i}.html" for i in range(200)]
floor = 199 * interval
print(f"fetch_batch of 200 URLs to one host:port (nginx on 127.0.0.1), interval {interval*1000:.0f} ms,"
      f" politeness floor {floor:.2f} s")
print(f"{'mode':6}{'run':>4}{'wall s':>9}{'wall/floor':>12}{'req/s':>8}{'CPU ms/req':>12}{'requests':>10}")
n = 1
for mode in ("get", "head"):
    for r in range(runs):
        time.sleep(interval)  # the next batch starts a whole interval after the last request
        cpu0, t0 = cpu_seconds(p.pid), time.perf_counter()
        batch = call(n, "fetch_batch", {"runId": run_id, "urls": urls, "mode": mode})
        wall, cpu = time.perf_counter() - t0, cpu_seconds(p.pid) - cpu0
        n += 1
        statuses = {item["status"] for item in batch["items"]}
        sent = batch["requestsInBatch"]
        print(f"{mode:6}{r+1:>4}{wall:9.2f}{wall/floor:12.3f}{sent/wall:8.2f}{cpu*1000/sent:12.3f}"
              f"{sent:>10}   statuses {sorted(statuses)}")
call(n, "close_session", {"runId": run_id})
p.stdin.close()
p.wait()
print("(wall: from writing the request line to reading the answer, JSON of 200 items included;")
print(" CPU: user + system time of the qaymora process over the same span)")
PY
