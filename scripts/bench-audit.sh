#!/usr/bin/env bash
# Prints figures for whole audits. First `qaymora audit https://demo.qaymora.test/ --no-save
# --format json` (the embedded sample site, process start included; median of RUNS). Then a
# crawl of 50 pages plus one HEAD batch of 200 links on a local nginx site: wall time against
# the politeness floor (one minimum interval between consecutive session requests), and peak
# RSS. Not a test: it asserts nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-15}
"$root/scripts/build.sh" release --target qaymora >/dev/null
exe="$root/build/release/src/qaymora"
source "$root/scripts/bench-lib.sh"
bench_require bench-audit nginx python3

# The site: a home page linking to 200 pages (the most one page contributes), each linking back
# home and to four pages of its own, so more than 200 links are left once 50 pages are read.
mkdir -p "$work/www/p" "$work/www/q" "$work/data"
python3 - "$work/www" <<'PY'
import sys
www = sys.argv[1]
def page(title, links):
    return (f'<!DOCTYPE html><html lang="ar"><head><title>{title}</title></head><body><main>'
            f'<h1>{title}</h1><p>{"نصّ تجريبي للصفحة " * 60}</p>{links}</main></body></html>')
home_links = "".join(f'<a href="/p/{i}.html">صفحة {i}</a>' for i in range(200))
open(f"{www}/index.html", "w").write(page("الرئيسية", home_links))
for i in range(200):
    links = '<a href="/">الرئيسية</a>' + "".join(
        f'<a href="/q/{i}-{k}.html">فرع</a>' for k in range(4))
    open(f"{www}/p/{i}.html", "w").write(page(f"صفحة {i}", links))
    for k in range(4):
        open(f"{www}/q/{i}-{k}.html", "w").write(page(f"فرع {i}-{k}", '<a href="/">الرئيسية</a>'))
open(f"{www}/robots.txt", "w").write("User-agent: *\nAllow: /\nSitemap: /sitemap.xml\n")
PY
bench_start_nginx "log_format timed '\$msec \$request_method \$uri \$status'; access_log $work/access.log timed;"

XDG_DATA_HOME="$work/data" python3 - "$exe" "$port" "$runs" "$work" <<'PY'
import os, statistics, subprocess, sys, time
exe, port, runs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

def run(argv):
    with open(os.path.join(work, "out"), "wb") as out:
        start = time.perf_counter()
        p = subprocess.Popen(argv, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv} exited with {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_maxrss * 1024, usage.ru_utime + usage.ru_stime

walls = [run([exe, "audit", "https://demo.qaymora.test/", "--no-save", "--format", "json"])[0]
         for _ in range(runs)]
print(f"sample site, qaymora audit --no-save --format json (process start included), {runs} runs:")
print(f"  median {statistics.median(walls)*1000:.1f} ms · min {min(walls)*1000:.1f} ms · "
      f"max {max(walls)*1000:.1f} ms   (target ≤ 150 ms)")

log = os.path.join(work, "access.log")
open(log, "w").close()
wall, rss, cpu = run([exe, "audit", f"http://127.0.0.1:{port}/", "--max-pages", "50",
                      "--no-save", "--format", "json"])
lines = [l.split() for l in open(log) if l.strip()]
starts = sorted(float(l[0]) for l in lines)
gets = sum(1 for l in lines if l[1] == "GET")
heads = sum(1 for l in lines if l[1] == "HEAD")
session = len(lines) - 1  # the probe's own request is not paced with the session's
floor = (session - 1) * 0.250
print(f"\ncrawl of 50 pages + one HEAD batch on nginx: {gets} GET ({gets - 1} for the session) "
      f"and {heads} HEAD requests")
print(f"  wall {wall:.2f} s · politeness floor {floor:.2f} s ((session requests − 1) × 250 ms) · "
      f"ratio {wall/floor:.3f}   (target ≤ 1.10)")
print(f"  peak RSS {rss/2**20:.1f} MiB (target ≤ 150 MB) · CPU {cpu:.2f} s · "
      f"{cpu/len(lines)*1000:.2f} ms CPU per request")
PY
