#!/usr/bin/env python3
"""Times `bexil-scanner --list` against the lab for growing server lists.

For each N and each delay pattern it prints: wall time from the list request
("?G") to the end-of-list record and to the last ping, CPU time per server,
peak resident memory, and the ping error (measured ping minus half the
injected round trip) as median and maximum. Figures only; nothing fails.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def address(i):
    # 127.0.0.2 upward; last octets 2..254 only.
    hi, lo = divmod(i, 253)
    return "127.0.%d.%d" % (hi, lo + 2)


def fixture(n, delay_of):
    lines = []
    servers = []
    for i in range(n):
        ip = address(i)
        d = delay_of(i)
        servers.append((ip, d))
        lines.append("%s | ^%dServer ^7%d | map%d | %d | %d | 8 | %d"
                     % (ip, i % 7 + 1, i, i % 13, [0, 2, 3, 4, 6, 7][i % 6], i % 9, d))
    return "\n".join(lines) + "\n", servers


def run(build, n, delay_of, wait):
    text, servers = fixture(n, delay_of)
    with tempfile.TemporaryDirectory() as tmp:
        fx = os.path.join(tmp, "fx.txt")
        with open(fx, "w") as f:
            f.write(text)
        lab = subprocess.Popen([os.path.join(build, "tools", "bexil-lab"), "--fixture", fx, "--no-debug"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            while True:
                line = lab.stdout.readline()
                if not line:
                    sys.exit("lab did not start: " + lab.stderr.read())
                if "lab: ready" in line:
                    break
            env = dict(os.environ, XDG_CONFIG_HOME=tmp, QT_QPA_PLATFORM="offscreen")
            p = subprocess.Popen([os.path.join(build, "bexil-scanner"), "--list", "--json", "--stats",
                                  "--master", "127.0.0.1", "--config-dir", tmp, "--wait", str(wait)],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
            out, err = p.communicate()
        finally:
            lab.terminate()
            lab.wait()
    return out, err, servers


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--sizes", default="100,1000,5000")
    ap.add_argument("--wait", type=float, default=10)
    a = ap.parse_args()
    patterns = [("all 20 ms", lambda i: 20), ("5..200 ms", lambda i: 5 + (i * 7919) % 196)]
    print("%-6s %-10s %10s %12s %12s %10s %10s %10s" % ("N", "delays", "list ms", "last ping ms",
                                                         "CPU us/srv", "peak MiB", "err med", "err max"))
    for n in [int(x) for x in a.sizes.split(",")]:
        for label, delay_of in patterns:
            out, err, servers = run(a.build, n, delay_of, a.wait)
            # The scanner reports its own CPU time and peak memory (--stats).
            stats = dict(kv.split("=") for line in err.splitlines() if line.startswith("stats:")
                         for kv in line.split()[1:])
            rows = json.loads(out) if out.strip() else []
            want = dict(servers)
            errors = [r["ping"] - want[r["ip"]] / 2 for r in rows if r["ping"] is not None]
            missing = sum(1 for r in rows if r["ping"] is None)
            cpu = float(stats.get("cpu_ms", "nan")) * 1000 / n
            print("%-6d %-10s %10s %12s %12.1f %10s %10.2f %10.2f%s" % (
                n, label, stats.get("list_ms", "?"), stats.get("last_ping_ms", "?"), cpu,
                stats.get("peak_mib", "?"),
                statistics.median(errors) if errors else float("nan"),
                max(errors, key=abs) if errors else float("nan"),
                "  (%d unanswered of %d)" % (missing, len(rows)) if missing or len(rows) != n else ""))


if __name__ == "__main__":
    main()
