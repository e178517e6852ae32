#!/usr/bin/env python3
"""Figures of the servers' history.

For lists of 500, 10,000 and 50,000 servers recorded at every refresh (each in
a 5-minute bucket of its own): the writer thread's time per list (the
transaction and the trim), the hand-over on the user-interface thread (the
copy of the rows), and the longest pass of the user-interface thread's 1 ms
beat while the writer works. Then a simulated week at 500 servers, a list
every 60 s with the history's clock moved on by the test-only clock, the
database's size after it, and the time of `--busy-hours` (and `--history`)
on that week, run as a script would.

Figures only; nothing fails. Everything is written in a temporary folder:
XDG_DATA_HOME and --history-file point there, never at the user's history.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def drive(build, *args):
    out = subprocess.run([os.path.join(build, "bench", "history_drive"), *map(str, args)],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def size_of(path):
    return sum(os.path.getsize(p) for p in (path, path + "-wal", path + "-shm")
               if os.path.exists(p))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--sizes", default="500,10000,50000")
    ap.add_argument("--lists", type=int, default=10, help="lists recorded per size")
    ap.add_argument("--week-lists", type=int, default=7 * 24 * 60)
    ap.add_argument("--runs", type=int, default=5, help="runs of each script question")
    a = ap.parse_args()

    with tempfile.TemporaryDirectory(prefix="bexil-history-bench-") as tmp:
        os.environ["XDG_DATA_HOME"] = tmp
        print("%8s %7s %12s %12s %14s %16s" % ("servers", "lists", "writer mean", "writer max",
                                                "hand-over max", "longest UI pass"))
        for n in [int(x) for x in a.sizes.split(",")]:
            r = drive(a.build, "lists", os.path.join(tmp, "lists-%d.sqlite" % n), n, a.lists)
            print("%8d %7d %9.2f ms %9.2f ms %11.3f ms %13.3f ms" % (
                n, r["lists"], r["writer_ms_mean"], r["writer_ms_max"], r["hand_over_ms_max"],
                r["longest_pass_ms"]))

        week = os.path.join(tmp, "week.sqlite")
        # The week ends a day ago, so that --history counts it back from now.
        start = (int(time.time()) - 8 * 86400) // 86400 * 86400
        t = time.monotonic()
        r = drive(a.build, "week", week, 500, a.week_lists, 60, start)
        took = time.monotonic() - t
        print("\nweek at 500 servers: %d lists a minute apart in %.1f s (writer %.2f ms a list)"
              % (r["lists"], took, r["writer_ms_mean"]))
        print("database after the week: %.1f MiB (%d bytes)"
              % (size_of(week) / 2 ** 20, size_of(week)))
        scanner = os.path.join(a.build, "bexil-scanner")
        for question in (["--busy-hours", "127.1.0.7"], ["--busy-hours", "127.1.0.7", "--json"],
                         ["--history", "127.1.0.7", "--hours", "87600"]):
            times = []
            for _ in range(a.runs):
                t = time.monotonic()
                p = subprocess.run([scanner, *question, "--history-file", week],
                                   capture_output=True, text=True)
                times.append((time.monotonic() - t) * 1000)
                if p.returncode != 0:
                    sys.exit("%s failed: %s" % (" ".join(question), p.stderr))
            print("%-45s median %.1f ms, max %.1f ms (%d lines)" % (
                " ".join(question), statistics.median(times), max(times),
                p.stdout.count("\n")))


if __name__ == "__main__":
    main()
