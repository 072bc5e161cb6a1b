#!/usr/bin/env bash
# Prints figures for the gateway: an 8 MiB body fetched by `qaymora invoke probe_url` against
# `curl -s -o /dev/null` of the same URL from a local nginx (wall time and peak RSS, best of N
# runs), then the decoding throughput benchmark. Not a test: it asserts nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-7}
"$root/scripts/build.sh" release --target qaymora --target bench_content_decoding >/dev/null
exe="$root/build/release/src/qaymora"
for tool in nginx curl python3; do
  command -v "$tool" >/dev/null || { echo "bench-gateway: $tool is needed" >&2; exit 2; }
done

work=$(mktemp -d)
nginx_pid=
cleanup() {
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/tmp"
head -c 8388608 /dev/urandom >"$work/www/body.bin"
python3 -c "import sys; sys.stdout.write(('<p>قيمورة page text</p>\n' * 400000)[:8388608//2])" \
  >"$work/www/body.html"
truncate -s 8388608 "$work/www/body.html"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/tmp/body; proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi; uwsgi_temp_path $work/tmp/uwsgi; scgi_temp_path $work/tmp/scgi;
  types { text/html html; }
  default_type application/octet-stream;
  sendfile on;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" -g 'daemon off; master_process off;' &
nginx_pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/body.bin" && break
  sleep 0.05
done

python3 - "$exe" "$port" "$runs" <<'PY'
import json, os, subprocess, sys, time
exe, port, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
cap = 8388608

def measure(argv):
    best_wall, best_rss = None, None
    for _ in range(runs):
        start = time.perf_counter()
        p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
        if status != 0:
            sys.exit(f"{argv[0]} failed: {p.stderr.read().decode()}")
        best_wall = wall if best_wall is None else min(best_wall, wall)
        best_rss = usage.ru_maxrss if best_rss is None else min(best_rss, usage.ru_maxrss)
    return best_wall, best_rss * 1024

def probe(path):
    args = json.dumps({"url": f"http://127.0.0.1:{port}/{path}", "allowInsecure": False})
    return [exe, "invoke", "probe_url", args]

check = json.loads(subprocess.run(probe("body.bin"), capture_output=True, check=True).stdout)
assert check["timing"]["wireBytes"] == cap and check["html"] is None, check["errors"]

print(f"8 MiB body from nginx on 127.0.0.1, best of {runs} runs")
print(f"{'':34}{'wall ms':>10}{'peak RSS MiB':>14}{'RSS / cap':>11}")
curl_wall, curl_rss = measure(["curl", "-s", "-o", "/dev/null", f"http://127.0.0.1:{port}/body.bin"])
print(f"{'curl -s -o /dev/null':34}{curl_wall*1000:10.1f}{curl_rss/2**20:14.1f}{curl_rss/cap:11.2f}")
for label, path in (("probe_url, octet-stream body", "body.bin"), ("probe_url, HTML body (in record)", "body.html")):
    wall, rss = measure(probe(path))
    print(f"{label:34}{wall*1000:10.1f}{rss/2**20:14.1f}{rss/cap:11.2f}   gateway/curl {wall/curl_wall:.2f}")
PY
echo
"$root/build/release/bench/bench_content_decoding" --benchmark_min_time=1
