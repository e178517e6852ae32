#!/usr/bin/env python3
"""Soaks the sanitizer build of the scanner against a lab master that, one
connection after another, sends a list, cuts a record in the middle, sends
garbage and unknown kinds before a list, sends every server at once, and goes
silent; each time it then closes and the scanner reconnects.

Prints the scanner's resident memory over time, how many of the whole lists
it showed matched what the lab sent (read from its web script while the list
stands), the reconnects, and what the sanitizers reported. Figures only.

  python3 bench/soak.py [--seconds 600] [--build build-asan] [--servers 100000]
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAPS = ["vashra", "kel", "ulma", "osk", "vorn", "sarne", "ashk"]
ROW = re.compile(r"^document\.writeln\('<left><b>(.*)</left><br>'\);$")
HEAD = re.compile(r"^document\.writeln\('<center><b>(\d+) servers / \d+ players</center><hr>'\);$")
SANITIZER = re.compile(r"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:")


def address(i):
    # 127.a.b.c with c in 2..254: room for every server of the long list.
    block, c = divmod(i, 253)
    a, b = divmod(block, 250)
    return "127.%d.%d.%d" % (a + 1, b, c + 2)


def fixture(n):
    rows = []
    for i in range(n):
        rows.append("%s | Soak Server %d | %s | %d | %d | 8 | %d"
                    % (address(i), i, MAPS[i % len(MAPS)], [0, 2, 3, 4, 6, 7][i % 6], i % 9,
                       10 + i % 90))
    shown = ["Soak Server %d | %s" % (i, MAPS[i % len(MAPS)]) for i in range(n)]
    return "\n".join(rows) + "\n", shown


def build(dir_):
    if not os.path.exists(os.path.join(dir_, "bexil-scanner")):
        subprocess.check_call(["cmake", "-S", ROOT, "-B", dir_, "-DBEXIL_SANITIZE=ON",
                               "-DCMAKE_BUILD_TYPE=Debug"], stdout=subprocess.DEVNULL)
    subprocess.check_call(["cmake", "--build", dir_, "-j%d" % os.cpu_count(), "--target",
                           "bexil-scanner", "bexil-lab"], stdout=subprocess.DEVNULL)


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def read_script(path):
    """The rows of the web script, or None while it is being rewritten."""
    try:
        with open(path, encoding="latin-1", newline="") as f:
            lines = f.read().split("\r\n")
    except OSError:
        return None
    if not lines or not HEAD.match(lines[0]) or lines[-1] != "":
        return None
    count = int(HEAD.match(lines[0]).group(1))
    rows = [ROW.match(l) for l in lines[1:-1]]
    if len(rows) != count or not all(rows):
        return None
    return [m.group(1) for m in rows]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--seconds", type=int, default=600)
    ap.add_argument("--build", default=os.path.join(ROOT, "build-asan"))
    ap.add_argument("--servers", type=int, default=100000)
    ap.add_argument("--list", type=int, default=10000)
    ap.add_argument("--hold", type=int, default=4000, help="ms a list stays up before the close")
    # The sanitizer build takes some 25 s to take in every server at once.
    ap.add_argument("--long-hold", type=int, default=40000, help="the same for every server")
    ap.add_argument("--reconnect", type=int, default=300, help="ms of the reconnect tick")
    a = ap.parse_args()
    build(a.build)

    tmp = tempfile.mkdtemp(prefix="bexil-soak-")
    text, shown = fixture(a.servers)
    fx = os.path.join(tmp, "servers.txt")
    with open(fx, "w") as f:
        f.write(text)
    logs = os.path.join(tmp, "logs")
    os.makedirs(logs)
    # Every record would be logged: the log goes nowhere, the script is checked.
    os.symlink("/dev/null", os.path.join(logs, "bs_log.txt"))
    os.makedirs(os.path.join(tmp, "BexilScanner"))
    with open(os.path.join(tmp, "BexilScanner", "BexilScanner.conf"), "w") as f:
        f.write("[General]\nLogs=1\nZelk%%20Logs=%s/\n" % logs)
    lab_log = os.path.join(tmp, "lab.log")
    lab = subprocess.Popen([os.path.join(a.build, "tools", "bexil-lab"), "--fixture", fx,
                            "--no-debug", "--soak", "--soak-list", str(a.list),
                            "--soak-hold", str(a.hold), "--soak-long-hold", str(a.long_hold),
                            "--log", lab_log],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.exists(lab_log) and "lab: ready" in open(lab_log).read():
            break
        time.sleep(0.05)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=tmp,
               BEXIL_TEST_RECONNECT_MS=str(a.reconnect),
               # The quarantine alone would grow the memory for minutes.
               ASAN_OPTIONS="quarantine_size_mb=0:detect_leaks=0:abort_on_error=1",
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
    err_path = os.path.join(tmp, "scanner.err")
    scanner = subprocess.Popen([os.path.join(a.build, "bexil-scanner"), "--master", "127.0.0.1",
                                "--config-dir", tmp], env=env, stdout=subprocess.DEVNULL,
                               stderr=open(err_path, "w"))
    start = time.time()
    samples = []       # (seconds, KiB)
    # A list the close cut before the scanner had read it all was never shown
    # whole; a whole list that differs from what was sent is a fault.
    matched, cut, missed = {}, {}, {}
    seen = 0           # lab log lines read
    waiting = None     # (kind, expected rows, deadline) of the list that stands now
    script = os.path.join(logs, "test.js")
    next_sample = 0.0
    try:
        while time.time() - start < a.seconds and scanner.poll() is None:
            now = time.time() - start
            if now >= next_sample:
                samples.append((now, rss_kib(scanner.pid)))
                next_sample += 10
            with open(lab_log, errors="replace") as f:
                lines = f.read().splitlines()
            for line in lines[seen:]:
                m = re.search(r"soak: cycle \d+: (.*)list of (\d+) sent", line)
                if m:
                    kind = ("after garbage " if m.group(1) else "") + m.group(2)
                    hold = a.long_hold if int(m.group(2)) == a.servers else a.hold
                    waiting = (kind, shown[:int(m.group(2))], time.time() + hold / 1000.0)
            seen = len(lines)
            if waiting:
                kind, want, deadline = waiting
                rows = read_script(script)
                if rows == want:
                    matched[kind] = matched.get(kind, 0) + 1
                    waiting = None
                elif time.time() > deadline:
                    short = rows is not None and len(rows) < len(want) and rows == want[:len(rows)]
                    into = cut if short else missed
                    into[kind] = into.get(kind, 0) + 1
                    waiting = None
            time.sleep(0.1)
    finally:
        code = scanner.poll()
        if code is None:
            scanner.send_signal(signal.SIGTERM)
            try:
                code = scanner.wait(60)
            except subprocess.TimeoutExpired:
                scanner.kill()
                code = scanner.wait()
        lab.terminate()
        lab.wait()
    with open(lab_log, errors="replace") as f:
        reconnects = sum(1 for l in f if "master: connect from" in l) - 1
    with open(err_path, errors="replace") as f:
        reports = [l.rstrip() for l in f if SANITIZER.search(l)]

    print("seconds  rss MiB")
    for t, kib in samples:
        print("%7.0f  %7.1f" % (t, kib / 1024.0))
    late = [k for t, k in samples if t >= 60]
    if len(late) >= 2:
        first_minute = max(k for t, k in samples if 60 <= t < 120) if any(
            60 <= t < 120 for t, _ in samples) else late[0]
        last_minute = max(k for t, k in samples if t >= samples[-1][0] - 60)
        print("peak rss after the first minute: %.1f MiB; in the last minute: %.1f MiB (%+.1f %%)"
              % (first_minute / 1024.0, last_minute / 1024.0,
                 (last_minute / first_minute - 1) * 100))
    for kind in sorted(set(matched) | set(cut) | set(missed)):
        print("lists of %-20s matched %4d  not matched %d  cut by the close %d"
              % (kind, matched.get(kind, 0), missed.get(kind, 0), cut.get(kind, 0)))
    print("reconnects: %d" % reconnects)
    print("scanner exit code: %s" % code)
    print("sanitizer reports: %s" % (len(reports) if reports else "none"))
    for r in reports[:20]:
        print("  " + r)
    print("files kept in %s" % tmp)


if __name__ == "__main__":
    sys.exit(main())
