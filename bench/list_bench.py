#!/usr/bin/env python3
"""Times `bexil-scanner --list` against the lab for growing server lists.

For each N and each delay pattern it prints: wall time from the list request
("?G") to the end-of-list record and to the last ping, CPU time per server,
peak resident memory, and the ping error (measured ping minus half the
injected round trip) as median and maximum.

Then, for the --responder-sizes, the lab serves only the list and
bench/responder.c answers every probe after --hold ms, recording per probe
when it arrived and when its reply left. Each ping is checked against half
that address's own hold, and the bare bench/prober.c is run against a fresh
responder on the same addresses as the yardstick. A run in which the
responder did not see a probe to every address is void.

Figures only; nothing fails. The ports are fixed (TCP and UDP 10003, UDP
22002): run it in a network namespace of its own when other things may use
them, e.g. unshare -n bash -c "ip link set lo up && python3 bench/list_bench.py".
"""
import argparse
import json
import os
import pwd
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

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


class Runner:
    """Starts the scanner and the prober, as root or as the user of --as-user."""

    def __init__(self, user, scanner_args, scanner_env):
        self.user = pwd.getpwnam(user) if user else None
        self.scanner_args = scanner_args
        self.scanner_env = scanner_env

    def share(self, path):
        # The temporary folders are root's; the user must read and write them.
        if self.user:
            os.chown(path, self.user.pw_uid, self.user.pw_gid)

    def command(self, argv):
        if self.user:
            argv = ["setpriv", "--reuid=%d" % self.user.pw_uid, "--regid=%d" % self.user.pw_gid,
                    "--clear-groups", "--"] + argv
        # The peak resident size a program reads from getrusage() keeps its parent's when
        # started straight from this Python; a small shell that forks it gives a fresh one.
        return ["sh", "-c", '"$@"; exit $?', "sh"] + argv

    def scanner(self, build, tmp, wait):
        env = dict(os.environ, XDG_CONFIG_HOME=tmp, QT_QPA_PLATFORM="offscreen",
                   HOME=tmp, XDG_CACHE_HOME=tmp)
        env.update(self.scanner_env)
        p = subprocess.Popen(self.command([os.path.join(build, "bexil-scanner"), "--list", "--json",
                                           "--stats", "--master", "127.0.0.1", "--config-dir", tmp,
                                           "--wait", str(wait)] + self.scanner_args),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
        return p.communicate()


class Lab:
    """bexil-lab in the background; its stdout lines are kept with their stamps."""

    def __init__(self, build, args):
        self.p = subprocess.Popen([os.path.join(build, "tools", "bexil-lab"), "--no-debug"] + args,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                sys.exit("lab did not start: " + self.p.stderr.read())
            if "lab: ready" in line:
                break
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.p.stdout:
            self.lines.append(line.rstrip("\n"))

    def stop(self):
        self.p.terminate()
        self.p.wait()
        self.reader.join()

    def stamp_of(self, text):
        """CLOCK_REALTIME seconds of the first line reading `text` (the lab stamps local
        time to the millisecond), or None."""
        for line in self.lines:
            stamp, _, rest = line.partition(" ")
            if rest == text:
                h, m, sec = stamp.split(":")
                now = time.time()
                lt = time.localtime(now)
                midnight = time.mktime((lt.tm_year, lt.tm_mon, lt.tm_mday, 0, 0, 0, 0, 0, -1))
                t = midnight + int(h) * 3600 + int(m) * 60 + float(sec)
                # A run that went over midnight.
                return t - 86400 if t > now + 43200 else t
        return None


def run(build, runner, n, delay_of, wait):
    text, servers = fixture(n, delay_of)
    with tempfile.TemporaryDirectory() as tmp:
        runner.share(tmp)
        fx = os.path.join(tmp, "fx.txt")
        with open(fx, "w") as f:
            f.write(text)
        lab = Lab(build, ["--fixture", fx])
        try:
            out, err = runner.scanner(build, tmp, wait)
        finally:
            lab.stop()
    return out, err, servers


def stats_of(err):
    # The scanner reports its own CPU time and peak memory (--stats).
    return dict(kv.split("=", 1) for line in err.splitlines() if line.startswith("stats:")
                for kv in line.split()[1:] if "=" in kv)


def compile_helpers(where):
    exes = {}
    for name in ("responder", "prober"):
        exe = os.path.join(where, name)
        subprocess.run(["cc", "-O2", "-Wall", "-o", exe, os.path.join(ROOT, "bench", name + ".c")],
                       check=True)
        exes[name] = exe
    return exes


class Responder:
    """bench/responder.c on UDP port 10003 of all addresses, as root (for its buffer)."""

    def __init__(self, exe, tmp, hold_ms):
        self.out = os.path.join(tmp, "responder-%d.txt" % time.monotonic_ns())
        self.p = subprocess.Popen([exe, "-H", str(hold_ms), "-o", self.out],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.p.stdout.readline()
        if not line.startswith("responder: ready"):
            sys.exit("responder did not start: " + line + self.p.stderr.read())

    def records(self):
        """Stops it; answers its header as a dict and, per address, its first probe's
        (arrived, left) in ns, left 0 when unanswered, and the probes per address."""
        self.p.send_signal(signal.SIGTERM)
        self.p.wait()
        first, probes = {}, {}
        with open(self.out) as f:
            head = dict(kv.split("=") for kv in f.readline().split()[1:])
            for line in f:
                ip, arrived, left = line.split()
                probes[ip] = probes.get(ip, 0) + 1
                if ip not in first:
                    first[ip] = (int(arrived), int(left))
        return head, first, probes


def ms_of(row):
    # The exact figure when the scanner gives it, else its whole milliseconds.
    if row.get("ping_us") is not None:
        return row["ping_us"] / 1000.0
    return row["ping"]


def within(pings, first):
    """Pings within 1 ms of half their address's own hold at the responder."""
    good = 0
    for ip, ms in pings.items():
        arrived, left = first.get(ip, (0, 0))
        if left and abs(ms - (left - arrived) / 2e6) <= 1.0:
            good += 1
    return good


def responder_run(build, runner, exes, n, hold, wait):
    text, servers = fixture(n, lambda i: hold)
    addresses = [ip for ip, _ in servers]
    r = {"n": n}
    with tempfile.TemporaryDirectory() as tmp:
        runner.share(tmp)
        fx = os.path.join(tmp, "fx.txt")
        with open(fx, "w") as f:
            f.write(text)
        lst = os.path.join(tmp, "addresses.txt")
        with open(lst, "w") as f:
            f.write("\n".join(addresses) + "\n")
        prober = os.path.join(tmp, "prober")
        shutil.copy(exes["prober"], prober)
        os.chmod(prober, 0o755)

        # The scanner against the lab's list, the responder answering.
        resp = Responder(exes["responder"], tmp, hold)
        lab = Lab(build, ["--fixture", fx, "--no-games"])
        try:
            out, err = runner.scanner(build, tmp, wait)
        finally:
            lab.stop()
        head, first, probes = resp.records()
        r["list_sent"] = lab.stamp_of("master: list sent")
        stats = stats_of(err)
        rows = json.loads(out) if out.strip() else []
        pings = {row["ip"]: ms_of(row) for row in rows if row.get("ping") is not None}
        unseen = [ip for ip in addresses if ip not in first]
        r["void"] = []
        if int(head.get("dropped", 0)):
            r["void"].append("the responder's socket dropped %s probes" % head["dropped"])
        if unseen:
            r["void"].append("the responder saw no probe to %d of %d addresses" % (len(unseen), n))
        if len(rows) != n:
            r["void"].append("the scanner listed %d of %d servers" % (len(rows), n))
        if not stats:
            r["void"].append("no stats line from the scanner: " + err.strip()[-200:])
        r["pinged"] = len(pings)
        r["within"] = within(pings, first)
        r["lost"] = sum(1 for ip in addresses if first.get(ip, (0, 0))[1] and ip not in pings)
        r["repeat"] = sum(c - 1 for c in probes.values())
        holds = sorted((left - arrived) / 1e6 for arrived, left in first.values() if left)
        r["hold_med"] = statistics.median(holds) if holds else float("nan")
        r["hold_max"] = holds[-1] if holds else float("nan")
        last_probe = max((a for a, _ in first.values()), default=0) / 1e9
        r["end_to_last"] = ((last_probe - r["list_sent"]) * 1000
                            if r["list_sent"] is not None and first else float("nan"))
        r["cpu"] = float(stats.get("cpu_ms", "nan")) * 1000 / n
        r["peak"] = stats.get("peak_mib", "?")
        r["rcvbuf"] = stats.get("rcvbuf", "-")

        # The bare prober on the same addresses, against a responder of its own.
        resp = Responder(exes["responder"], tmp, hold)
        p = subprocess.run(runner.command([prober, lst, str(int(wait * 1000))]),
                           capture_output=True, text=True)
        phead, pfirst, _ = resp.records()
        ps = dict(kv.split("=") for line in p.stderr.splitlines() if line.startswith("prober:")
                  for kv in line.split()[1:])
        ppings = {}
        for line in p.stdout.splitlines():
            ip, us = line.split()
            ppings[ip] = int(us) / 1000.0
        if int(phead.get("dropped", 0)) or any(ip not in pfirst for ip in addresses):
            r["void"].append("prober run: the responder saw %d of %d addresses (dropped %s)"
                             % (sum(1 for ip in addresses if ip in pfirst), n, phead.get("dropped")))
        r["p_pinged"] = int(ps.get("pinged", 0))
        r["p_within"] = within(ppings, pfirst)
        r["p_send"] = float(ps.get("send_us", "nan")) / 1000
        r["p_cpu"] = float(ps.get("cpu_ms", "nan")) * 1000 / n
        r["p_peak"] = float(ps.get("peak_kib", "nan")) / 1024
        r["p_rcvbuf"] = ps.get("rcvbuf", "-")
    return r


def print_responder_table(rows, hold):
    print()
    print("Every server answers %g ms after its probe (bench/responder.c); "
          "'within' = pings within 1 ms of half that address's own hold." % hold)
    cols = [("N", 6), ("pinged", 7), ("within", 7), ("lost", 6), ("end->last ms", 12),
            ("CPU us/srv", 10), ("peak MiB", 8), ("rcvbuf", 9), ("| prober", 8), ("within", 7),
            ("send ms", 8), ("CPU us/srv", 10), ("peak MiB", 8), ("rcvbuf", 9),
            ("| CPU x", 7), ("send x", 6), ("hold med/max ms", 15)]
    print(" ".join("%*s" % (w, c) for c, w in cols))
    for r in rows:
        vals = [r["n"], r["pinged"], r["within"], r["lost"], "%.1f" % r["end_to_last"],
                "%.2f" % r["cpu"], r["peak"], r["rcvbuf"], r["p_pinged"], r["p_within"],
                "%.1f" % r["p_send"], "%.2f" % r["p_cpu"], "%.1f" % r["p_peak"], r["p_rcvbuf"],
                "%.2f" % (r["cpu"] / r["p_cpu"]) if r["p_cpu"] else "-",
                "%.2f" % (r["end_to_last"] / r["p_send"]) if r["p_send"] else "-",
                "%.2f/%.2f" % (r["hold_med"], r["hold_max"])]
        print(" ".join("%*s" % (w, v) for (_, w), v in zip(cols, vals)))
        if r["repeat"]:
            print("       (%d probes beyond the first to an address)" % r["repeat"])
        if r["void"]:
            print("       void: " + "; ".join(r["void"]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--sizes", default="100,1000,5000", help="lab-answered runs ('' for none)")
    ap.add_argument("--wait", type=float, default=10)
    ap.add_argument("--responder-sizes", default="5000,20000,50000",
                    help="responder-answered runs ('' for none)")
    ap.add_argument("--hold", type=float, default=20, help="the responder's hold, ms")
    ap.add_argument("--responder-wait", type=float, default=5,
                    help="--wait of the scanner and the prober's in the responder runs")
    ap.add_argument("--as-user", metavar="NAME",
                    help="run the scanner and the prober as this user (e.g. nobody)")
    ap.add_argument("--scanner-arg", action="append", default=[], metavar="ARG",
                    help="one more argument for the scanner (repeatable)")
    ap.add_argument("--scanner-env", action="append", default=[], metavar="NAME=VALUE",
                    help="one more variable in the scanner's environment (repeatable)")
    a = ap.parse_args()
    runner = Runner(a.as_user, a.scanner_arg, dict(kv.split("=", 1) for kv in a.scanner_env))
    print("scanner run as %s" % (a.as_user or pwd.getpwuid(os.getuid()).pw_name))
    sizes = [int(x) for x in a.sizes.split(",") if x]
    patterns = [("all 20 ms", lambda i: 20), ("5..200 ms", lambda i: 5 + (i * 7919) % 196)]
    if sizes:
        print("%-6s %-10s %10s %12s %12s %10s %10s %10s" % ("N", "delays", "list ms", "last ping ms",
                                                             "CPU us/srv", "peak MiB", "err med", "err max"))
    for n in sizes:
        for label, delay_of in patterns:
            out, err, servers = run(a.build, runner, n, delay_of, a.wait)
            stats = stats_of(err)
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
    big = [int(x) for x in a.responder_sizes.split(",") if x]
    if not big:
        return
    with tempfile.TemporaryDirectory() as where:
        exes = compile_helpers(where)
        rows = []
        for n in big:
            rows.append(responder_run(a.build, runner, exes, n, a.hold, a.responder_wait))
        print_responder_table(rows, a.hold)


if __name__ == "__main__":
    main()
