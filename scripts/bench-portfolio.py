#!/usr/bin/env python3
"""Prints the figures of many sites in one run and of merging shard bundles.

    python3 scripts/bench-portfolio.py [--sites 40] [--pages 10] [--jobs 8]
                                       [--merge-results 1000] [--cli build/release/src/qaymora]

A private nginx serves SITES sites of PAGES pages, each on a loopback address of its own
(127.0.0.10, 127.0.0.11, …), so each is a host of its own for the per-host politeness.

1. `qaymora audit --from LIST --jobs JOBS`: wall time and peak RSS.
2. The same sites one by one (`qaymora audit URL`, one process each): the sum of their times,
   and for the slowest site its time alone and its politeness floor, (requests - 1) x 250 ms,
   the least time its requests can take at one start per 250 ms per host.
3. `qaymora import --merge` of three shard bundles of MERGE_RESULTS results each into an empty
   history: wall time and peak RSS.

Nothing is asserted; the target for step 1 is a peak RSS of 400 MB or less.
"""
import argparse
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import uuid

INTERVAL_MS = 250


def run_measured(argv, env, stdout=subprocess.DEVNULL):
    """Runs argv; returns (exit status, wall seconds, peak RSS in MB, stdout text or None)."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=stdout, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL)
    out = proc.stdout.read().decode(errors="replace") if stdout == subprocess.PIPE else None
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    return os.waitstatus_to_exitcode(status), wall, usage.ru_maxrss / 1024, out


def page(title, body):
    return ("<!doctype html><html lang=en><head><meta charset=utf-8><title>%s</title>"
            "<meta name=viewport content=\"width=device-width, initial-scale=1\">"
            "<meta name=description content=\"A page of a local benchmark site, long enough to "
            "be read as a description.\"></head><body><main><h1>%s</h1><p>Some words of the "
            "page.</p>%s</main></body></html>") % (title, title, body)


def write_sites(www, sites, pages):
    for s in range(sites):
        root = os.path.join(www, str(s))
        os.makedirs(root)
        links = "".join('<a href="/p%d.html">page %d</a> ' % (p, p) for p in range(1, pages))
        with open(os.path.join(root, "index.html"), "w") as f:
            f.write(page("Benchmark site %d home" % s, links))
        for p in range(1, pages):
            with open(os.path.join(root, "p%d.html" % p), "w") as f:
                f.write(page("Benchmark site %d page %d" % (s, p), '<a href="/">home</a>'))
        with open(os.path.join(root, "robots.txt"), "w") as f:
            f.write("User-agent: *\nAllow: /\n")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_nginx(work, sites):
    port = free_port()
    os.makedirs(os.path.join(work, "tmp"))
    servers = "".join(
        "  server { listen 127.0.0.%d:%d; root %s/www/%d; }\n" % (10 + s, port, work, s)
        for s in range(sites))
    conf = """worker_processes 1;
pid %(w)s/nginx.pid;
error_log %(w)s/error.log warn;
events { worker_connections 512; }
http {
  access_log off;
  client_body_temp_path %(w)s/tmp/body; proxy_temp_path %(w)s/tmp/proxy;
  fastcgi_temp_path %(w)s/tmp/fastcgi; uwsgi_temp_path %(w)s/tmp/uwsgi;
  scgi_temp_path %(w)s/tmp/scgi;
  types { text/html html; text/plain txt; }
  default_type application/octet-stream;
%(servers)s}
""" % {"w": work, "servers": servers}
    with open(os.path.join(work, "nginx.conf"), "w") as f:
        f.write(conf)
    proc = subprocess.Popen(["nginx", "-p", work, "-c", os.path.join(work, "nginx.conf"), "-e",
                             os.path.join(work, "error.log"), "-g",
                             "daemon off; master_process off;"])
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.%d" % (10 + sites - 1), port), 0.2).close()
            break
        except OSError:
            time.sleep(0.05)
    return proc, port


def make_bundles(cli, env, work, count, results):
    """Three bundles of `results` results each, cloned from one real saved result."""
    out = subprocess.run([cli, "invoke", "export_all"], env=env, capture_output=True,
                         check=True).stdout
    bundle = json.loads(json.loads(out))
    template = bundle["audits"][0]
    paths = []
    for k in range(count):
        entries = []
        for _ in range(results):
            entry = dict(template)
            entry["id"] = str(uuid.uuid4())
            entries.append(entry)
        shard = dict(bundle)
        shard["audits"] = entries
        shard["auditCount"] = len(entries)
        path = os.path.join(work, "bundle-%d.json" % (k + 1))
        with open(path, "w") as f:
            json.dump(shard, f)
        paths.append(path)
    return paths


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sites", type=int, default=40)
    parser.add_argument("--pages", type=int, default=10)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--merge-results", type=int, default=1000)
    parser.add_argument("--cli", default="build/release/src/qaymora")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    if not shutil.which("nginx"):
        print("bench-portfolio: nginx is needed", file=sys.stderr)
        return 2

    work = tempfile.mkdtemp(prefix="qaymora-bench-portfolio-")
    nginx = None
    try:
        write_sites(os.path.join(work, "www"), args.sites, args.pages)
        nginx, port = start_nginx(work, args.sites)
        urls = ["http://127.0.0.%d:%d/" % (10 + s, port) for s in range(args.sites)]
        with open(os.path.join(work, "sites.txt"), "w") as f:
            f.write("\n".join(urls) + "\n")

        def env_for(name):
            data = os.path.join(work, name)
            os.makedirs(data, exist_ok=True)
            env = dict(os.environ, XDG_DATA_HOME=data, XDG_CACHE_HOME=data, LANG="C.UTF-8",
                       LC_ALL="", LC_MESSAGES="")
            return env

        pages = str(args.pages)
        status, wall, rss, _ = run_measured(
            [cli, "audit", "--from", os.path.join(work, "sites.txt"), "--jobs", str(args.jobs),
             "--max-pages", pages], env_for("together"))
        print("audit --from: %d sites x %d pages, --jobs %d: %.1f s wall, peak RSS %.0f MB "
              "(exit %d)" % (args.sites, args.pages, args.jobs, wall, rss, status))

        total, slowest, slowest_requests, worst_rss = 0.0, 0.0, 0, 0.0
        env = env_for("alone")
        for url in urls:
            status1, wall1, rss1, out = run_measured(
                [cli, "audit", url, "--no-save", "--max-pages", pages, "--lang", "en"], env,
                stdout=subprocess.PIPE)
            total += wall1
            worst_rss = max(worst_rss, rss1)
            found = re.search(r"requests\D{0,8}(\d+)", out or "")
            requests = int(found.group(1)) if found else 0
            if wall1 > slowest:
                slowest, slowest_requests = wall1, requests
        floor = max(slowest_requests - 1, 0) * INTERVAL_MS / 1000
        print("one by one: %.1f s in all; the slowest site alone %.1f s (%d requests, "
              "politeness floor %.1f s); peak RSS of one audit %.0f MB"
              % (total, slowest, slowest_requests, floor, worst_rss))
        print("together vs one by one: %.1fx faster; together vs the slowest site's floor: "
              "%.1fx the floor" % (total / wall, wall / floor if floor else float("nan")))

        bundles = make_bundles(cli, env_for("together"), work, 3, args.merge_results)
        size = sum(os.path.getsize(b) for b in bundles) / 1e6
        status, wall, rss, _ = run_measured([cli, "import", "--merge"] + bundles,
                                            env_for("merged"))
        print("import --merge: 3 bundles x %d results (%.0f MB): %.1f s wall, peak RSS %.0f MB "
              "(exit %d)" % (args.merge_results, size, wall, rss, status))
        status, wall2, rss2, _ = run_measured([cli, "import", "--merge"] + bundles,
                                              env_for("merged"))
        print("the same again (every result a duplicate): %.1f s wall, peak RSS %.0f MB "
              "(exit %d)" % (wall2, rss2, status))
    finally:
        if nginx:
            nginx.terminate()
            nginx.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
