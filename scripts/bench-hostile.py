#!/usr/bin/env python3
"""Figures for hostile input: memory and time to refuse a deeply nested 64 MiB bundle and an
oversized stdio line, RSS over 100,000 asynchronous calls in one stdio process, and how long a
cancelled audit keeps talking to a site that drips its pages.

Usage: python3 scripts/bench-hostile.py [path/to/qaymora]"""
import http.server
import json
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
cli = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/release/src/qaymora")
scratch = tempfile.mkdtemp(prefix="qaymora-hostile-")
env = dict(os.environ, XDG_DATA_HOME=scratch, XDG_CACHE_HOME=scratch)


def peak_of(args, stdin_bytes):
    """Runs the program once; wall seconds and its peak RSS in MiB (from GNU time)."""
    with tempfile.TemporaryFile() as feed, tempfile.NamedTemporaryFile("r") as report:
        feed.write(stdin_bytes)
        feed.seek(0)
        start = time.monotonic()
        done = subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M", cli] + args,
                              stdin=feed, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        wall = time.monotonic() - start
        peak = int(report.read().strip().splitlines()[-1]) / 1024
    return wall, peak, done


# The reference for a refusal: a streaming depth and size scan of the same bytes in 64 KiB blocks,
# strings skipped and their insides followed the same way, that never holds the line.
SCAN_C = r"""
#include <stdio.h>
int main(void) {
  static char block[1 << 16];
  size_t n, total = 0, depth = 0, deepest = 0, inner = 0, innerDeepest = 0;
  int inString = 0, escaped = 0;
  while ((n = fread(block, 1, sizeof block, stdin)) > 0) {
    total += n;
    for (size_t i = 0; i < n; ++i) {
      char c = block[i];
      if (inString) {
        if (escaped) escaped = 0;
        else if (c == '\\') escaped = 1;
        else if (c == '"') inString = 0;
        else if (c == '[' || c == '{') { if (++inner > innerDeepest) innerDeepest = inner; }
        else if ((c == ']' || c == '}') && inner) --inner;
      } else if (c == '"') inString = 1;
      else if (c == '[' || c == '{') { if (++depth > deepest) deepest = depth; }
      else if ((c == ']' || c == '}') && depth) --depth;
    }
  }
  printf("%zu bytes, depth %zu, inside strings %zu\n", total, deepest, innerDeepest);
  return 0;
}
"""


def scan_reference(line):
    """Wall seconds and peak RSS of the streaming scan over the line, or None without a C compiler."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        return None
    source = os.path.join(scratch, "scan.c")
    program = os.path.join(scratch, "scan")
    with open(source, "w") as out:
        out.write(SCAN_C)
    subprocess.run([compiler, "-O2", "-o", program, source], check=True)
    with tempfile.TemporaryFile() as feed, tempfile.NamedTemporaryFile("r") as report:
        feed.write(line)
        feed.seek(0)
        start = time.monotonic()
        subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M", program], stdin=feed,
                       stdout=subprocess.DEVNULL, check=True)
        wall = time.monotonic() - start
        return wall, int(report.read().strip().splitlines()[-1]) / 1024


def nested_bundle():
    depth = 64 * 1024 * 1024 // 2
    raw = "[" * depth + "]" * depth
    lines = {
        "via preview_import (the bundle as the text of raw)":
            json.dumps({"id": 1, "command": "preview_import", "args": {"raw": raw}}),
        "nested in the request itself":
            '{"id":1,"command":"preview_import","args":{"raw":' + raw + "}}",
    }
    for name, line in lines.items():
        data = (line + "\n").encode()
        wall, peak, done = peak_of(["invoke", "--stdio"], data)
        answer = done.stdout.decode().strip()[:160]
        print(f"64 MiB nested bundle {name}: {wall:.2f} s, peak RSS {peak:.0f} MiB "
              "(target < 1 s, < 100 MiB)")
        print(f"  answer: {answer}")
        reference = scan_reference(data)
        if reference:
            print(f"  reference, a streaming depth/size scan of the same bytes: {reference[0]:.3f} s, "
                  f"peak RSS {reference[1]:.1f} MiB")


def oversized_line():
    line = b'{"id":1,"command":"app_info","args":{"pad":"' + b"x" * (300 << 20) + b'"}}\n'
    wall, peak, done = peak_of(["invoke", "--stdio"], line)
    print(f"300 MiB stdio line: {wall:.2f} s, peak RSS {peak:.0f} MiB")
    print(f"  answer: {done.stdout.decode().strip()[:160]}")


def many_async_calls(n=100_000):
    proc = subprocess.Popen([cli, "invoke", "--stdio"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    rss = []

    def sample():
        while proc.poll() is None:
            try:
                with open(f"/proc/{proc.pid}/status") as status:
                    for row in status:
                        if row.startswith("VmRSS:"):
                            rss.append(int(row.split()[1]) / 1024)
            except OSError:
                pass
            time.sleep(0.05)

    watcher = threading.Thread(target=sample)
    watcher.start()
    reader = threading.Thread(target=lambda: proc.stdout.read())
    reader.start()
    start = time.monotonic()
    call = '{"id":%d,"command":"probe_url","args":{"url":"demo.qaymora.test","allowInsecure":false}}\n'
    for i in range(n):
        proc.stdin.write((call % i).encode())
    proc.stdin.close()
    proc.wait()
    reader.join()
    watcher.join()
    wall = time.monotonic() - start
    quarter = max(1, len(rss) // 4)
    print(f"{n} asynchronous calls through one stdio process: {wall:.1f} s, exit {proc.returncode}")
    if rss:
        print(f"  RSS first quarter max {max(rss[:quarter]):.0f} MiB, last quarter max "
              f"{max(rss[-quarter:]):.0f} MiB, overall max {max(rss):.0f} MiB")


class DripHandler(http.server.BaseHTTPRequestHandler):
    events = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        start = time.monotonic()
        if self.path == "/robots.txt":
            body = b"User-agent: *\nAllow: /\n"
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if self.path == "/":
            links = "".join(f'<a href="/p{i}">p{i}</a>' for i in range(1, 21))
            body = f"<!doctype html><html lang=en><title>t</title><main>{links}</main>".encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if self.path in ("/sitemap.xml", "/.well-known/security.txt", "/security.txt"):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = b"<!doctype html><title>p</title><p>" + b"x" * 4000
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            for i in range(0, len(body), 10):
                self.wfile.write(body[i:i + 10])
                self.wfile.flush()
                time.sleep(0.5)
        except OSError:
            pass
        DripHandler.events.append((self.path, start, time.monotonic()))


def cancel_latency():
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), DripHandler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    proc = subprocess.Popen([cli, "invoke", "--stdio"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    proc.stdin.write(json.dumps({"id": 1, "command": "run_audit", "args": {
        "url": f"http://127.0.0.1:{port}/", "allowInsecure": False, "crawlMaxPages": 10}}) + "\n")
    proc.stdin.flush()
    time.sleep(4)  # the first dripping page is in flight by now
    cancelled_at = time.monotonic()
    proc.stdin.write(json.dumps({"id": 2, "command": "cancel_audit", "args": {}}) + "\n")
    proc.stdin.flush()
    answered_at = None
    for line in proc.stdout:
        if '"id":1' in line:
            answered_at = time.monotonic()
            break
    proc.stdin.close()
    proc.wait()
    server.shutdown()
    last_end = max(end for _, _, end in DripHandler.events) if DripHandler.events else cancelled_at
    late = [p for p, start, _ in DripHandler.events if start > cancelled_at]
    print(f"cancel against a dripping site: last request ended {last_end - cancelled_at:.2f} s after "
          f"the cancel, audit answered after {answered_at - cancelled_at:.2f} s, "
          f"requests started after the cancel: {len(late)}")


if __name__ == "__main__":
    nested_bundle()
    oversized_line()
    many_async_calls()
    cancel_latency()
