# Shared by the benchmark scripts: a scratch folder removed on exit and a private nginx serving
# a folder on a free 127.0.0.1 port. Source it after setting `root`.

# bench_require NAME TOOL...: stops with status 2 unless every tool is on PATH.
bench_require() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is needed" >&2; exit 2; }
  done
}

work=$(mktemp -d)
nginx_pid=
bench_cleanup() {
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap bench_cleanup EXIT
mkdir -p "$work/www" "$work/tmp"

# bench_start_nginx [HTTP_DIRECTIVES]: serves $work/www on a free port (sets `port`) and waits
# until it accepts connections. The directives go into the http block (a log format, say);
# without them nothing is logged.
bench_start_nginx() {
  local http_extra=${1:-"access_log off;"}
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat >"$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 64; }
http {
  $http_extra
  client_body_temp_path $work/tmp/body; proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi; uwsgi_temp_path $work/tmp/uwsgi; scgi_temp_path $work/tmp/scgi;
  types { text/html html; text/plain txt; application/xml xml; }
  default_type application/octet-stream;
  sendfile on;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
  nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" -g 'daemon off; master_process off;' &
  nginx_pid=$!
  python3 - "$port" <<'PY'
import socket, sys, time
for _ in range(200):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2).close(); break
    except OSError:
        time.sleep(0.05)
PY
}
