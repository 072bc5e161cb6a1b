#!/usr/bin/env python3
"""Prints the figures of restoring a large bundle file: `qaymora restore FILE --yes` (the streaming
reader) against plain INSERTs of the same rows with the sqlite3 program as the physical reference.

    python3 scripts/bench-restore.py [--size-mb 1024] [--cli build/release/src/qaymora]

Wall time, MB/s of the bundle file and peak RSS (the process's own maximum resident set, from
wait4) for each. Nothing is asserted; the target for the restore is a peak RSS of 200 MB or less.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

RESULT_BYTES = 150_000  # about what one saved audit weighs


def run_measured(argv, env=None, stdin=None):
    """Runs argv; returns (exit status, wall seconds, peak RSS in MB)."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdin=stdin, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.stderr.write(err)
    return code, wall, usage.ru_maxrss / 1024.0


def item(i):
    pad = chr(ord("a") + i % 26) * (RESULT_BYTES - 200)
    return {
        "coveragePercent": 87.5, "domain": f"site{i % 97}.example", "engineVersion": "1.0.0",
        "finalUrl": f"https://site{i % 97}.example/", "grade": "B", "id": f"bench-{i:07d}",
        "passedChecks": 60, "requestedUrl": f"https://site{i % 97}.example/", "resultBytes": 0,
        "savedAt": f"2026-01-01T00:{(i // 60) % 60:02d}:{i % 60:02d}+00:00", "schemaVersion": 1,
        "score": 81.0, "totalChecks": 72,
        "result": {"n": i, "nested": {"a": [1, 2, 3], "z": 1.25}, "pad": pad},
    }


def write_bundle(path, count):
    with open(path, "w", encoding="utf-8") as out:
        out.write('{\n  "app": "qaymora-pro",\n  "auditCount": %d,\n  "audits": [' % count)
        for i in range(count):
            out.write(",\n" if i else "\n")
            out.write(json.dumps(item(i), sort_keys=True, indent=2, ensure_ascii=False))
        out.write('\n  ],\n  "bundleVersion": 1,\n  "exportedAt": "2026-02-01T00:00:00+00:00",\n'
                  '  "schemaVersion": 1,\n  "settings": {}\n}')


def sql_text(value):
    return "'" + value.replace("'", "''") + "'"


def write_inserts(path, count):
    columns = ("id, saved_at, requested_url, final_url, domain, schema_version, engine_version, "
               "score, grade, coverage_percent, total_checks, passed_checks, result_bytes, "
               "result_json")
    with open(path, "w", encoding="utf-8") as out:
        out.write("BEGIN;\n")
        for i in range(count):
            it = item(i)
            body = json.dumps(it["result"], sort_keys=True, separators=(",", ":"),
                              ensure_ascii=False)
            out.write(f"INSERT OR REPLACE INTO audits ({columns}) VALUES ("
                      f"{sql_text(it['id'])}, {sql_text(it['savedAt'])}, "
                      f"{sql_text(it['requestedUrl'])}, {sql_text(it['finalUrl'])}, "
                      f"{sql_text(it['domain'])}, 1, '1.0.0', 81.0, 'B', 87.5, 72, 60, "
                      f"{len(body.encode())}, {sql_text(body)});\n")
        out.write("COMMIT;\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size-mb", type=int, default=1024, help="bundle size to generate")
    parser.add_argument("--cli", default="build/release/src/qaymora")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        sys.exit(f"no program at {cli}: build it first (scripts/build.sh release --target qaymora)")
    if not shutil.which("sqlite3"):
        sys.exit("the sqlite3 program is missing: bash scripts/setup.sh installs it")

    count = max(1, args.size_mb * 1024 * 1024 // (RESULT_BYTES + 600))
    scratch = tempfile.mkdtemp(prefix="bench-restore-")
    try:
        bundle = os.path.join(scratch, "bundle.json")
        t0 = time.monotonic()
        write_bundle(bundle, count)
        size_mb = os.path.getsize(bundle) / 1e6
        print(f"bundle: {count} results, {size_mb:.1f} MB, generated in {time.monotonic() - t0:.1f} s")

        env = dict(os.environ, XDG_DATA_HOME=os.path.join(scratch, "data"),
                   XDG_CACHE_HOME=os.path.join(scratch, "cache"), LANG="C.UTF-8")
        subprocess.run([cli, "invoke", "storage_info"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        db = os.path.join(scratch, "data", "com.tarnixsoft.qaymorapro", "qaymora.db")
        schema = subprocess.run(["sqlite3", db, ".schema"], check=True, capture_output=True,
                                text=True).stdout

        code, wall, rss = run_measured([cli, "restore", bundle, "--yes"], env=env)
        print(f"qaymora restore --yes (the preview's check, then the write): exit {code}, {wall:.1f} s, "
              f"{size_mb / wall:.1f} MB/s, peak RSS {rss:.0f} MB (target <= 200 MB)")
        db_mb = os.path.getsize(db) / 1e6
        print(f"  database afterwards: {db_mb:.1f} MB")

        inserts = os.path.join(scratch, "inserts.sql")
        write_inserts(inserts, count)
        reference = os.path.join(scratch, "reference.db")
        subprocess.run(["sqlite3", reference], input=schema, text=True, check=True)
        with open(inserts, "rb") as sql:
            code, wall_ref, rss_ref = run_measured(["sqlite3", reference], stdin=sql)
        print(f"sqlite3 plain INSERTs of the same rows (reference): exit {code}, {wall_ref:.1f} s, "
              f"{size_mb / wall_ref:.1f} MB/s of bundle, peak RSS {rss_ref:.0f} MB")
        print(f"restore / reference wall time: {wall / wall_ref:.2f}x")
    finally:
        if args.keep:
            print(f"scratch kept in {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
