#!/usr/bin/env python3
"""The chat host under load: a real scanner playing host with 255 clients.

One client sends a line at a time; the benchmark prints the relay delay from
its send until each of the other 254 clients has the line (median and
maximum over every client and line, and the median of each line's slowest
client), and the host's CPU per relayed line (CPU while relaying, less the
CPU of the same time idle with 255 clients connected). The delay is bounded
by the host's 250 ms poll. Runs in a network namespace of its own when it
can, so the fixed ports do not clash. Figures only; nothing fails.
"""
import argparse
import os
import selectors
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PORT = 7777
CLIENTS = 255
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    # Every thread's time on the CPU, in nanoseconds where the system keeps it.
    total = 0.0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0]) / 1e9
        except (OSError, ValueError):
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / TICK
    return total


def connect_all():
    socks = []
    deadline = time.monotonic() + 15
    while len(socks) < CLIENTS:
        s = socket.socket()
        try:
            s.connect(("127.0.0.1", PORT))
        except OSError:
            s.close()
            if time.monotonic() > deadline:
                sys.exit("the scanner does not listen on %d" % PORT)
            time.sleep(0.05)
            continue
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        s.setblocking(False)
        socks.append(s)
    return socks


def drain(sel, buffers, until):
    while time.monotonic() < until:
        for key, _ in sel.select(timeout=max(0, until - time.monotonic())):
            try:
                data = key.fileobj.recv(65536)
            except BlockingIOError:
                continue
            buffers[key.data] += data


def relay(socks, lines, gap):
    sel = selectors.DefaultSelector()
    for i, s in enumerate(socks):
        sel.register(s, selectors.EVENT_READ, i)
    buffers = [b""] * len(socks)
    drain(sel, buffers, time.monotonic() + 1.5)  # the nick requests and the like
    delays, slowest = [], []
    for n in range(lines):
        line = ("0[12:00:00]  Bench:  line %d" % n).encode()
        buffers = [b""] * len(socks)
        sent = time.monotonic()
        socks[-1].send(line)
        got = {}
        deadline = sent + 3
        while len(got) < len(socks) - 1 and time.monotonic() < deadline:
            for key, _ in sel.select(timeout=0.05):
                try:
                    buffers[key.data] += key.fileobj.recv(65536)
                except BlockingIOError:
                    continue
                if key.data != len(socks) - 1 and key.data not in got and line in buffers[key.data]:
                    got[key.data] = time.monotonic() - sent
        delays += got.values()
        slowest.append(max(got.values()) if got else float("inf"))
        time.sleep(max(0, gap - (time.monotonic() - sent)))
    return delays, slowest


def run(build, lines, gap):
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "bs_conf.ini"), "wb") as f:
            f.write(b"[User]\r\nName=Bench\r\nIP=127.0.0.1\r\nPort=%d\r\nServer=1\r\n" % PORT)
        env = dict(os.environ, XDG_CONFIG_HOME=tmp, QT_QPA_PLATFORM="offscreen")
        host = subprocess.Popen([os.path.join(build, "bexil-scanner"), "--master", "127.0.0.1",
                                 "--config-dir", tmp], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            socks = connect_all()
            sel = selectors.DefaultSelector()
            for i, s in enumerate(socks):
                sel.register(s, selectors.EVENT_READ, i)
            buffers = [b""] * len(socks)
            drain(sel, buffers, time.monotonic() + 2)
            sel.close()
            span = lines * gap
            idle0 = cpu_seconds(host.pid)
            time.sleep(span)
            idle = cpu_seconds(host.pid) - idle0
            busy0 = cpu_seconds(host.pid)
            delays, slowest = relay(socks, lines, gap)
            busy = cpu_seconds(host.pid) - busy0
            for s in socks:
                s.close()
        finally:
            host.terminate()
            host.wait()
    return delays, slowest, idle, busy


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--lines", type=int, default=40)
    ap.add_argument("--gap", type=float, default=0.3, help="seconds between two lines")
    a = ap.parse_args()
    if not os.environ.get("BEXIL_BENCH_INNER") and shutil.which("unshare"):
        inner = "ip link set lo up && exec %s %s --build %s --lines %d --gap %s" % (
            sys.executable, os.path.abspath(__file__), os.path.abspath(a.build), a.lines, a.gap)
        r = subprocess.run(["unshare", "-n", "sh", "-c", inner],
                           env=dict(os.environ, BEXIL_BENCH_INNER="1"))
        if r.returncode == 0:
            return
        print("(no network namespace here; running on the machine's loopback)")
    delays, slowest, idle, busy = run(a.build, a.lines, a.gap)
    ms = [d * 1000 for d in delays]
    print("relay through the host to %d clients, %d lines %.0f ms apart" % (
        CLIENTS - 1, a.lines, a.gap * 1000))
    print("  deliveries          %d of %d" % (len(ms), a.lines * (CLIENTS - 1)))
    print("  delay median        %.1f ms" % statistics.median(ms))
    print("  delay max           %.1f ms" % max(ms))
    print("  slowest per line    median %.1f ms" % (statistics.median(slowest) * 1000))
    print("  host CPU            %.3f s relaying, %.3f s idle over the same time" % (busy, idle))
    print("  host CPU per line   %.2f ms (relayed to %d clients)" % (
        max(0.0, busy - idle) / a.lines * 1000, CLIENTS - 1))


if __name__ == "__main__":
    main()
