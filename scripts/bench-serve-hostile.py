#!/usr/bin/env python3
"""Figures for `qaymora serve` under hostile clients: app_info latency while 60 connections send
their heads a line a second, and the server's RSS while connections flood it with 8 KB header
lines (100,000 per connection, as long as the server reads them).

Usage: python3 scripts/bench-serve-hostile.py [path/to/qaymora] [flood connections, default 3]"""
import http.client
import json
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
cli = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/release/src/qaymora")
scratch = tempfile.mkdtemp(prefix="qaymora-serve-hostile-")
flood_connections = int(sys.argv[2]) if len(sys.argv) > 2 else 3
env = dict(os.environ, XDG_DATA_HOME=scratch, XDG_CACHE_HOME=scratch, TMPDIR=scratch)


def start():
    proc = subprocess.Popen([cli, "serve", "--no-open", "--port", "0"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env, text=True)
    line = proc.stdout.readline()
    m = re.match(r"Serving on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})", line)
    if not m:
        proc.kill()
        sys.exit(f"qaymora serve printed: {line!r}")
    return proc, int(m.group(1)), m.group(2)


def rss_mib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


def app_info_ms(port, token):
    body = json.dumps({"command": "app_info", "args": {}})
    start = time.monotonic()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        conn.request("POST", "/api/invoke", body, {"X-Qaymora-Token": token,
                                                    "Content-Type": "application/json"})
        answer = conn.getresponse()
        answer.read()
        status = answer.status
    except OSError:
        status = "no answer within 30 s"
    conn.close()
    elapsed = (time.monotonic() - start) * 1000
    return elapsed, status


def slow_clients(port, token, count=60, seconds=20):
    stop = threading.Event()
    clients = []

    def open_one():
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(f"GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n".encode())
        return s

    def trickle():
        line = 0
        while not stop.is_set():
            for i, s in enumerate(clients):
                try:
                    s.sendall(f"X-Slow-{line}: 1\r\n".encode())
                except OSError:
                    # Cut off at its deadline: the attacker comes straight back.
                    try:
                        clients[i] = open_one()
                    except OSError:
                        pass
            line += 1
            stop.wait(1)

    for _ in range(count):
        clients.append(open_one())
    thread = threading.Thread(target=trickle, daemon=True)
    thread.start()
    time.sleep(2)
    samples = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ms, status = app_info_ms(port, token)
        samples.append((ms, status))
        time.sleep(0.25)
    stop.set()
    thread.join()
    for s in clients:
        s.close()
    times = sorted(ms for ms, _ in samples)
    bad = sum(1 for _, status in samples if status != 200)
    print(f"app_info with {count} slow-header clients ({seconds} s, {len(times)} calls): "
          f"median {statistics.median(times):.1f} ms, p95 {times[int(len(times) * 0.95) - 1]:.1f} ms, "
          f"max {times[-1]:.1f} ms, non-200 answers {bad}")


def header_flood(proc, port, connections=3, lines=100_000):
    before = rss_mib(proc.pid)
    peak = [before]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], rss_mib(proc.pid))
            time.sleep(0.02)

    def flood(result):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n".encode())
        field = b"X-Flood: " + b"a" * 8000 + b"\r\n"
        sent = 0
        try:
            for _ in range(lines):
                s.sendall(field)
                sent += 1
        except OSError:
            pass
        s.settimeout(5)
        try:
            result.append((sent, s.recv(64).split(b"\r\n")[0].decode()))
        except OSError as e:
            result.append((sent, f"({e.__class__.__name__})"))
        s.close()

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    results = []
    threads = [threading.Thread(target=flood, args=(results,)) for _ in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    time.sleep(0.5)
    done.set()
    sampler.join()
    for sent, status in results:
        print(f"  flood connection: {sent} of {lines} lines accepted, answer {status!r}")
    print(f"header flood ({connections} connections of {lines:,} 8 KB lines): RSS before "
          f"{before:.1f} MiB, peak {peak[0]:.1f} MiB, peak (VmHWM) {rss_mib(proc.pid, 'VmHWM'):.1f} MiB")


proc, port, token = start()
try:
    idle = sorted(app_info_ms(port, token)[0] for _ in range(20))
    print(f"app_info, no other clients: median {statistics.median(idle):.1f} ms")
    slow_clients(port, token)
    header_flood(proc, port, flood_connections)
finally:
    proc.terminate()
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        print("qaymora serve did not stop within 30 s of SIGTERM")
        proc.kill()
        proc.wait()
    subprocess.run(["rm", "-rf", scratch])
