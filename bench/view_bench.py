#!/usr/bin/env python3
"""The drawn list under load: a list of N servers in one burst (10,000 unless
--sizes says otherwise), then N ping replies, with "Save logs" off and on, in
the real window (offscreen).

Prints per run: time from the list request to the end-of-list record handled
and to the first picture of the complete list on screen, CPU per record while
the list arrived, CPU per server for the whole run (list and replies), the
largest gap between two handled events and the longest single event while
the list arrived, the last ping, and peak memory. Figures only.
"""
import argparse
import os
import shlex
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def fixture(n):
    lines = []
    for i in range(n):
        hi, lo = divmod(i, 253)
        lines.append("127.0.%d.%d | ^%dServer ^7%d | map%d | %d | %d | 8 | %d"
                     % (hi, lo + 2, i % 7 + 1, i, i % 13, [0, 2, 3, 4, 6, 7][i % 6], i % 9,
                        20 + i % 50))
    return "\n".join(lines) + "\n"


def run(build, n, logs, settle, wrap=()):
    with tempfile.TemporaryDirectory() as tmp:
        fx = os.path.join(tmp, "fx.txt")
        with open(fx, "w") as f:
            f.write(fixture(n))
        conf = os.path.join(tmp, "BexilScanner")
        os.makedirs(conf)
        logdir = os.path.join(tmp, "www") + "/"
        os.makedirs(logdir)
        with open(os.path.join(conf, "BexilScanner.conf"), "w") as f:
            f.write("[General]\nColors=1\nLogs=%d\nZelk%%20Logs=%s\n" % (1 if logs else 0, logdir))
        # The chat plays host: joining the default chat host would fail without
        # a name service and leave its error box open for the whole run.
        with open(os.path.join(tmp, "bs_conf.ini"), "w") as f:
            f.write("[User]\nServer=1\nPort=7777\n")
        lab = subprocess.Popen([os.path.join(build, "tools", "bexil-lab"), "--fixture", fx,
                                "--no-debug"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
        try:
            while "lab: ready" not in (lab.stdout.readline() or "lab: ready"):
                pass
            env = dict(os.environ, XDG_CONFIG_HOME=tmp, QT_QPA_PLATFORM="offscreen")
            app = subprocess.Popen(list(wrap) + [os.path.join(build, "bexil-scanner"), "--stats", "--master",
                                    "127.0.0.1", "--config-dir", tmp],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                   text=True)
            time.sleep(settle)
            app.send_signal(signal.SIGTERM)
            _, err = app.communicate(timeout=30)
        finally:
            lab.terminate()
            lab.wait()
        script = os.path.join(logdir, "test.js")
        lines = sum(1 for _ in open(script, "rb")) if os.path.exists(script) else 0
        log = os.path.join(logdir, "bs_log.txt")
        loglines = sum(1 for _ in open(log, "rb")) if os.path.exists(log) else 0
    stats = {}
    for line in err.splitlines():
        if line.startswith("stats:"):
            stats = dict(kv.split("=") for kv in line.split()[1:])
    return stats, lines, loglines


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--sizes", default="10000",
                    help="list sizes, comma separated (e.g. 10000,50000)")
    ap.add_argument("--logs", choices=("off", "on", "both"), default="both")
    ap.add_argument("--wrap", default="", help="command put in front of the scanner, "
                    "e.g. 'perf record -g -o /tmp/view.data --'")
    ap.add_argument("--settle", type=float, default=4.0, help="seconds before closing")
    a = ap.parse_args()
    sizes = [int(v) for v in a.sizes.split(",") if v.strip()]
    cols = ("servers", "logs", "list ms", "shown ms", "CPU us/rec", "CPU us/srv", "max gap ms",
            "max ev list", "max ev all", "max own ms", "max pass ms", "pinged", "last ping ms", "peak MiB",
            "test.js", "bs_log")
    print(" ".join("%12s" % c for c in cols))
    modes = {"off": (False,), "on": (True,), "both": (False, True)}[a.logs]
    for n in sizes:
        for logs in modes:
            report(n, logs, run(a.build, n, logs, a.settle, shlex.split(a.wrap)))


def report(n, logs, result):
    s, js, log = result
    if not s:
        sys.exit("no figures from the scanner")
    servers = max(int(s["servers"]), 1)
    print(" ".join("%12s" % v for v in (
        n, "on" if logs else "off", s["list_ms"], s["shown_ms"], s["list_cpu_us_per_record"],
        "%.2f" % (float(s["cpu_ms"]) * 1000 / servers), s["max_gap_ms"], s["max_handler_ms"],
        s["max_event_ms"], s["max_own_ms"], s["max_stall_ms"], s["pings"], s["last_ping_ms"], s["peak_mib"], js, log)), flush=True)


if __name__ == "__main__":
    main()
