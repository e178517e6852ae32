#!/usr/bin/env python3
"""A network lab of namespaces: the scanner on real paths with delay,
jitter, loss and partitions. Root only; needs vde2 (vde_switch, wirefilter),
nftables and iproute2.

  world     a namespace with a bridge; every other namespace hangs on it
  master    bexil-lab as the master server only, at 10.27.0.1
  games     a namespace per game server, each answering the probe from its
            own address; or one namespace answering for a whole /16 (the
            crowd, for lists of thousands)
  program   bexil-scanner in a namespace of its own, at 10.27.0.2

A link with delay or jitter is a pair of taps: one in the host's namespace on
a vde hub switch, the other in the world on the bridge behind a hub switch of
its own, with `wirefilter -d MS+JITTER` between the two switches (not dpipe,
which damages packets). Links without either are veth pairs. Loss and
partitions are nftables rules on the bridge.

Every name made carries the prefix (--prefix, default bxn) and the run's
number: namespaces bxn123-w, bxn123-m, ..., the world's bridge and its ports.
Everything the lab starts it stops, and it removes what it made, after a
failure too.

  netlab.py bench [--build DIR]     the runs and their figures
  netlab.py check [--build DIR]     the short runs of the test command;
                                    exit 77 when it cannot run here
  netlab.py clean                   removes what a killed run left behind
"""
import argparse
import ctypes
import json
import os
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP = 77
PROBE = b"\x00\x01\x05\x01\x48"
REPLY = b"\x00\x02\x05\x01"
GAME_PORT = 10003
MASTER = "10.27.0.1"
PROGRAM = "10.27.0.2"
PREFIX = "bxn"
CROWD = "10.27.0.3"  # the namespace that answers for a whole /16
CHAT_HOST = "10.27.0.4"
CROWD_NET = "10.28.0.0/16"
# The master's list slowed down: about 50 bytes a record in chunks of 256
# every 3 ms, so a list of thousands takes seconds to arrive.
SLOW_LIST = ["--split", "256", "--split-pause", "3"]
IP_PKTINFO = 8
SO_TIMESTAMPNS = 35
PROBE_PORT = 22002  # the program's


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def run(argv, check=True, **kw):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)
    if check and r.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(argv), r.stderr.strip()))
    return r


# ---- the helpers that run inside a namespace (this script, started again)

def serve_games(args):
    """Answers every probe at once, from the address it was sent to."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.setsockopt(socket.SOL_SOCKET, 33, 16 << 20)  # SO_RCVBUFFORCE
    except OSError:
        pass
    s.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    s.bind(("0.0.0.0", GAME_PORT))
    print("games: ready", flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        data, anc, _flags, src = s.recvmsg(64, socket.CMSG_SPACE(12))
        if data != PROBE:
            continue
        for level, kind, value in anc:
            if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
                # in_pktinfo: ifindex, spec_dst, addr; answer from addr.
                info = struct.pack("i4s4s", 0, value[8:12], b"\0" * 4)
                s.sendmsg([REPLY], [(socket.IPPROTO_IP, IP_PKTINFO, info)], 0, src)


def probe_paths(args):
    """The lab's own yardstick: every address probed once a round, from a port
    of its own; prints one JSON object of address -> half round trips (ms)."""
    samples = {a: [] for a in args.addresses}
    for _ in range(args.rounds):
        # A socket a round: a reply late for its round cannot pass for the next's.
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("0.0.0.0", 0))
        sent = {}
        for a in args.addresses:
            sent[a] = time.perf_counter()
            s.sendto(PROBE, (a, GAME_PORT))
        until = time.perf_counter() + args.round_ms / 1000.0
        while sent and time.perf_counter() < until:
            ready, _, _ = select.select([s], [], [], max(0.0, until - time.perf_counter()))
            if not ready:
                break
            data, (a, _port) = s.recvfrom(64)
            at = time.perf_counter()
            if a in sent:
                samples[a].append((at - sent.pop(a)) * 500.0)
        rest = until - time.perf_counter()
        if rest > 0:
            time.sleep(rest)
        s.close()
    print(json.dumps(samples), flush=True)


def capture_probes(args):
    """Watches the program's own probes and their replies on its link (kernel
    stamps on both); at SIGTERM prints address -> half round trips (ms), each
    reply paired with the last probe before it."""
    # Only a socket for every protocol sees what leaves, too.
    s = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(0x0003))
    s.bind(("eth0", 0))
    s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    print("capture: ready", flush=True)
    out, last = {}, {}
    while not stop:
        if not select.select([s], [], [], 0.1)[0]:
            continue
        data, anc, _flags, addr = s.recvmsg(64, socket.CMSG_SPACE(16))
        if addr[1] != 0x0800:
            continue
        at = None
        for level, kind, value in anc:
            if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                sec, ns = struct.unpack("qq", value[:16])
                at = sec + ns / 1e9
        ihl = (data[0] & 15) * 4
        if at is None or len(data) < ihl + 4 or data[9] != socket.IPPROTO_UDP:
            continue
        src, dst = socket.inet_ntoa(data[12:16]), socket.inet_ntoa(data[16:20])
        sport, dport = struct.unpack("!HH", data[ihl:ihl + 4])
        if (sport, dport) == (PROBE_PORT, GAME_PORT):
            last[dst] = at
        elif (sport, dport) == (GAME_PORT, PROBE_PORT) and src in last:
            out.setdefault(src, []).append((at - last.pop(src)) * 500.0)
    print(json.dumps(out), flush=True)


# ---- the lab

class NetLab:
    def __init__(self, prefix=None, build=None):
        # The run's number too: two runs at once keep apart.
        self.prefix = "%s%d" % (prefix or PREFIX, os.getpid() % 10000)
        self.build = build or os.path.join(ROOT, "build")
        self.dir = tempfile.mkdtemp(prefix=self.prefix + "-netlab-")
        self.namespaces = []
        self.procs = []
        self.links = 0
        self.hosts = []
        self.world = self.name("w")

    def name(self, short):
        return "%s-%s" % (self.prefix, short)

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    # ---- making and unmaking

    def start(self):
        self.add_namespace(self.world)
        w = self.world
        run(["ip", "-n", w, "link", "add", self.name("br"), "type", "bridge"])
        run(["ip", "-n", w, "link", "set", self.name("br"), "up"])
        self.nft("add table bridge %s" % self.prefix)
        self.nft("add chain bridge %s pass { type filter hook forward priority 0; }" % self.prefix)

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
        deadline = time.time() + 3
        for p in self.procs:
            try:
                p.wait(max(0.1, deadline - time.time()))
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        self.procs = []
        for ns in reversed(self.namespaces):
            run(["ip", "netns", "del", ns], check=False)
        self.namespaces = []
        shutil.rmtree(self.dir, ignore_errors=True)

    def add_namespace(self, ns):
        run(["ip", "netns", "add", ns])
        self.namespaces.append(ns)
        run(["ip", "-n", ns, "link", "set", "lo", "up"])
        return ns

    def spawn(self, ns, argv, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        kw["preexec_fn"] = die_with_parent
        p = subprocess.Popen(["ip", "netns", "exec", ns] + argv, **kw)
        self.procs.append(p)
        return p

    def forget(self, p):
        if p in self.procs:
            self.procs.remove(p)

    def nft(self, command):
        return run(["ip", "netns", "exec", self.world, "nft", "-a", "-e"] + command.split()).stdout

    # ---- hosts and links

    def host(self, short, address, delay_ms=0.0, jitter_ms=0.0):
        """A namespace on the bridge at address/16; its link delays each way."""
        ns = self.add_namespace(self.name(short))
        port = self.name("l%d" % self.links)
        self.links += 1
        w = self.world
        if delay_ms or jitter_ms:
            run(["ip", "-n", ns, "tuntap", "add", "dev", "eth0", "mode", "tap"])
            run(["ip", "-n", w, "tuntap", "add", "dev", port, "mode", "tap"])
            near = os.path.join(self.dir, short + ".near")
            far = os.path.join(self.dir, short + ".far")
            # Consoles on stdin: a pipe held open keeps them from ending.
            for where, tap, sock in ((ns, "eth0", near), (w, port, far)):
                self.spawn(where, ["vde_switch", "-x", "-t", tap, "-s", sock],
                           stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            for sock in (near, far):
                wait_for(lambda: os.path.exists(os.path.join(sock, "ctl")), 5, sock)
            delay = "%g+%gU" % (delay_ms, jitter_ms) if jitter_ms else "%g" % delay_ms
            self.spawn(w, ["wirefilter", "-v", "%s:%s" % (near, far), "-d", delay],
                       stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        else:
            run(["ip", "-n", w, "link", "add", port, "type", "veth", "peer", "name", "eth0",
                 "netns", ns])
        run(["ip", "-n", w, "link", "set", port, "master", self.name("br")])
        run(["ip", "-n", w, "link", "set", port, "up"])
        run(["ip", "-n", ns, "link", "set", "eth0", "address", mac(address)])
        run(["ip", "-n", ns, "addr", "add", address + "/16", "dev", "eth0"])
        run(["ip", "-n", ns, "link", "set", "eth0", "up"])
        self.hosts.append((ns, address))
        return ns

    def pin_neighbours(self):
        """Every host knows every other's hardware address: no ARP exchange
        (which the link would delay too) in front of the first packet."""
        for ns, own in self.hosts:
            batch = "".join("neigh replace %s lladdr %s dev eth0 nud permanent\n" % (a, mac(a))
                            for _, a in self.hosts if a != own)
            subprocess.run(["ip", "-n", ns, "-batch", "-"], input=batch, text=True, check=True)

    def crowd(self, short="c"):
        """One namespace that answers for every address of CROWD_NET."""
        ns = self.host(short, CROWD)
        run(["ip", "-n", ns, "route", "add", "local", CROWD_NET, "dev", "lo"])
        return ns

    def route_crowd(self, ns):
        run(["ip", "-n", ns, "route", "add", CROWD_NET, "via", CROWD])

    def program_with_crowd(self):
        """The program's namespace beside the crowd of game servers, every
        host's neighbours pinned; the master comes first."""
        prog = self.host("p", PROGRAM)
        self.route_crowd(prog)
        self.games(self.crowd())
        self.pin_neighbours()
        return prog

    def games(self, ns):
        p = self.spawn(ns, [sys.executable, os.path.abspath(__file__), "_games"],
                       stdout=subprocess.PIPE, text=True)
        if p.stdout.readline().strip() != "games: ready":
            raise RuntimeError("the game servers of %s did not start" % ns)
        return p

    def master(self, fixture_text, extra=(), delay_ms=0.0):
        ns = self.host("m", MASTER, delay_ms)
        path = os.path.join(self.dir, "fixture.txt")
        with open(path, "w") as f:
            f.write(fixture_text)
        out = os.path.join(self.dir, "master.log")
        with open(out, "w") as f:
            p = self.spawn(ns, [os.path.join(self.build, "tools", "bexil-lab"), "--fixture", path,
                                "--master-addr", "0.0.0.0", "--no-games", "--no-debug"]
                           + list(extra), stdout=f, stderr=subprocess.STDOUT)

        def ready():
            if p.poll() is not None:
                raise RuntimeError("the lab's master ended: " + open(out).read()[-500:])
            return "lab: ready" in open(out).read()
        wait_for(ready, 10, "the lab's master")
        return p

    # ---- trouble on the bridge

    def drop(self, match):
        """Drops the frames that match; the handle lifts the rule."""
        out = self.nft("add rule bridge %s pass %s counter drop" % (self.prefix, match))
        return int(out.rsplit("# handle", 1)[1].split()[0])

    def dropped(self, handles):
        """Packets the rules of these handles have dropped so far."""
        out = self.nft("list chain bridge %s pass" % self.prefix)
        total = 0
        for line in out.splitlines():
            if "# handle" in line and int(line.rsplit("# handle", 1)[1]) in handles:
                total += int(line.split("counter packets", 1)[1].split()[0])
        return total

    def lift(self, handle):
        self.nft("delete rule bridge %s pass handle %d" % (self.prefix, handle))

    def loss(self, address, percent):
        """Loses `percent` of the packets to and from an address."""
        per_mille = int(round(percent * 10))
        return [self.drop("ip %s %s numgen random mod 1000 < %d" % (d, address, per_mille))
                for d in ("saddr", "daddr")]

    def partition(self, a, b):
        return [self.drop("ip saddr %s ip daddr %s" % (a, b)),
                self.drop("ip saddr %s ip daddr %s" % (b, a))]

    def heal(self, handles):
        for h in handles:
            self.lift(h)


def die_with_parent():
    """Whatever the lab started ends with it, however it ends."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def mac(address):
    return "02:27:%02x:%02x:%02x:%02x" % tuple(int(x) for x in address.split("."))


def wait_for(done, seconds, what):
    until = time.time() + seconds
    while not done():
        if time.time() > until:
            raise RuntimeError("timed out waiting for " + what)
        time.sleep(0.02)


def missing():
    """Why the lab cannot run here, or None."""
    if os.geteuid() != 0:
        return "not root"
    for tool in ("vde_switch", "wirefilter", "nft", "ip"):
        if not shutil.which(tool):
            return tool + " is not installed (packages vde2, nftables, iproute2)"
    if not os.path.exists("/dev/net/tun"):
        return "no /dev/net/tun"
    probe = "bxg-probe-%d" % os.getpid()
    if run(["ip", "netns", "add", probe], check=False).returncode != 0:
        return "cannot make network namespaces"
    run(["ip", "netns", "del", probe], check=False)
    return None


def clean(prefix):
    for line in run(["ip", "netns", "list"]).stdout.splitlines():
        ns = line.split()[0] if line.split() else ""
        number, dash, _ = ns[len(prefix):].partition("-")
        if ns.startswith(prefix) and number.isdigit() and dash:
            run(["ip", "netns", "del", ns], check=False)
            log("removed namespace", ns)


# ---- fixtures and the program

def crowd_address(i):
    hi, lo = divmod(i, 250)
    return "10.28.%d.%d" % (hi, lo + 2)


def fixture(addresses):
    lines = []
    for i, a in enumerate(addresses):
        lines.append("%s | Vessa Hollow %d | zk%d | %d | %d | 8 | 0"
                     % (a, i + 1, i % 13, [0, 2, 3, 4, 6, 7][i % 6], i % 9))
    return "\n".join(lines) + "\n"


class Program:
    def __init__(self, lab, ns, conf=None):
        self.lab = lab
        self.ns = ns
        self.exe = os.path.join(lab.build, "bexil-scanner")
        self.conf = conf or tempfile.mkdtemp(prefix="conf-", dir=lab.dir)

    def argv(self, args):
        return [self.exe, "--master", MASTER, "--config-dir", self.conf] + list(args)

    def env(self, extra=None):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=self.conf)
        env.update(extra or {})
        return env

    def web_script(self):
        """Turns "Save logs" on; the path of the web script the window writes."""
        logs = os.path.join(self.conf, "logs")
        os.makedirs(os.path.join(self.conf, "BexilScanner"), exist_ok=True)
        os.makedirs(logs, exist_ok=True)
        with open(os.path.join(self.conf, "BexilScanner", "BexilScanner.conf"), "w") as f:
            f.write("[General]\nLogs=1\nZelk%%20Logs=%s/\n" % logs)
        return os.path.join(logs, "test.js")

    def list(self, args, timeout=120, env=None):
        t0 = time.time()
        r = subprocess.run(["ip", "netns", "exec", self.ns] + self.argv(["--list"] + list(args)),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           timeout=timeout, env=self.env(env))
        r.seconds = time.time() - t0
        return r

    def start(self, args, env=None):
        """Runs in the background; its output goes to a file of the lab's."""
        self.out = tempfile.mktemp(prefix="program-", suffix=".log", dir=self.lab.dir)
        with open(self.out, "w") as f:
            return self.lab.spawn(self.ns, self.argv(args), stdout=f, stderr=subprocess.STDOUT,
                                  env=self.env(env))


def master_connections(ns):
    """The program's established connections to the master, as local ports."""
    out = run(["ip", "netns", "exec", ns, "ss", "-tnH", "state", "established",
               "dst", MASTER + ":%d" % GAME_PORT]).stdout
    return sorted(int(line.split()[-2].rsplit(":", 1)[1]) for line in out.splitlines()
                  if line.strip())


# ---- the runs

def run_paths(build, count, rounds, report):
    """Each ping within its path's delay +- jitter; the median of the rounds
    against half the median round trip of the lab's own probe, sent at the
    same time, and of the program's very probes, seen on its link."""
    paths = []
    for i in range(count):
        d = 5 + round(i * 145 / max(1, count - 1))
        j = round(i * 10 / max(1, count - 1))
        paths.append((d, j))
    addresses = ["10.27.1.%d" % (i + 1) for i in range(len(paths))]
    failures = []
    with NetLab(build=build) as lab:
        lab.master(fixture(addresses))
        prog = lab.host("p", PROGRAM)
        for i, (a, (d, j)) in enumerate(zip(addresses, paths)):
            lab.games(lab.host("g%d" % i, a, d, j))
        lab.pin_neighbours()
        me = os.path.abspath(__file__)
        seen = lab.spawn(prog, [sys.executable, me, "_capture"], stdout=subprocess.PIPE, text=True)
        if seen.stdout.readline().strip() != "capture: ready":
            raise RuntimeError("the capture did not start")
        yard = lab.spawn(prog, [sys.executable, me, "_probe", "--rounds", str(rounds),
                                "--round-ms", "400"] + addresses, stdout=subprocess.PIPE,
                         text=True)
        r = Program(lab, prog).list(["--json", "--probes", str(rounds), "--wait", "5"])
        own = json.loads(yard.communicate(timeout=120)[0])
        seen.terminate()
        wire = json.loads(seen.communicate(timeout=10)[0])
        lab.forget(yard)
        lab.forget(seen)
        if r.returncode != 0:
            raise RuntimeError("the list failed: " + r.stderr)
        rows = {row["ip"]: row for row in json.loads(r.stdout)}
        report("paths: %d servers, %d rounds, list and rounds in %.1f s; ms, half round trips"
               % (count, rounds, r.seconds))
        report("  %-10s %5s %6s %5s %6s %7s %7s %6s %7s %6s %5s"
               % ("address", "delay", "jitter", "ping", "wire", "median", "wire", "diff",
                  "lab", "diff", "loss"))
        worst_wire = worst_lab = 0.0
        for a, (d, j) in zip(addresses, paths):
            row = rows.get(a)
            taken = wire.get(a, [])
            if not row or row["ping"] is None or row["ping_median"] is None or \
                    len(taken) != rounds + 1 or not own[a]:
                failures.append("%s: no figures (%s, %d seen)" % (a, row, len(taken)))
                continue
            # The list's probe first, then the rounds'.
            wire_median = statistics.median(taken[1:])
            lab_median = statistics.median(own[a])
            diff = row["ping_median"] - wire_median
            lab_diff = row["ping_median"] - lab_median
            worst_wire = max(worst_wire, abs(diff))
            worst_lab = max(worst_lab, abs(lab_diff))
            report("  %-10s %5d %6d %5d %6.2f %7.2f %7.2f %+6.2f %7.2f %+6.2f %5.1f"
                   % (a, d, j, row["ping"], taken[0], row["ping_median"], wire_median, diff,
                      lab_median, lab_diff, row["loss_pct"]))
            # The list's ping is whole milliseconds, rounded down; the lab's own forwarding (vde, wirefilter) adds up to a millisecond.
            if not d - j - 1 <= row["ping"] <= d + j + 1:
                failures.append("%s: ping %d outside %d +- %d" % (a, row["ping"], d, j))
            if not int(taken[0]) - 1 <= row["ping"] <= int(taken[0]):
                failures.append("%s: ping %d, its probe took %.2f" % (a, row["ping"], taken[0]))
            if abs(diff) > 1.0:
                failures.append("%s: median %.2f, its probes' %.2f" % (a, row["ping_median"],
                                                                       wire_median))
            if not j and abs(lab_diff) > 1.0:
                failures.append("%s: median %.2f, the lab's %.2f on a path without jitter"
                                % (a, row["ping_median"], lab_median))
        report("  largest difference of the medians: %.2f ms from the program's own probes, "
               "%.2f ms from the lab's (independent draws of the jitter)"
               % (worst_wire, worst_lab))
    return failures


def run_probe_loss(build, count, rounds, percent, report):
    """Loss on the probe path: --probes reports it for each server. Drawn at
    random, a server's share over 20 rounds spreads widely (binomial: 10 %
    over 20 rounds has a spread of 6.7 points), so the random run is checked
    on the mean over all servers, and a second run drops exactly every
    (100 / percent)-th probe of each server, which each server's figure must
    show within 3 points."""
    addresses = ["10.27.1.%d" % (i + 1) for i in range(count)]
    every = int(round(100 / percent))
    failures = []
    with NetLab(build=build) as lab:
        lab.master(fixture(addresses))
        prog = lab.host("p", PROGRAM)
        for i, a in enumerate(addresses):
            lab.games(lab.host("g%d" % i, a, 2))
        lab.pin_neighbours()
        for kind in ("random", "every %d-th" % every):
            if kind == "random":
                rules = [lab.drop("ip daddr 10.27.1.0/24 udp dport %d numgen random mod 1000 < %d"
                                  % (GAME_PORT, int(percent * 10)))]
            else:
                # The list's own probe is the first; the rounds' drops fall
                # on the (every/2)-th, (every/2 + every)-th, ... probe.
                rules = [lab.drop("ip daddr %s udp dport %d numgen inc mod %d == %d"
                                  % (a, GAME_PORT, every, every // 2)) for a in addresses]
            r = Program(lab, prog).list(["--json", "--probes", str(rounds), "--wait", "3"])
            lab.heal(rules)
            rows = json.loads(r.stdout) if r.stdout.startswith("[") else []
            losses = [row["loss_pct"] for row in rows if row.get("loss_pct") is not None]
            if len(losses) != count:
                failures.append("probe loss %s: %d figures: %s" % (kind, len(losses), r.stderr))
                continue
            mean = statistics.mean(losses)
            report("probe loss, %g %% %s, %d servers, --probes %d: loss %% per server %s; "
                   "mean %.2f, in %.1f s" % (percent, kind, count, rounds,
                                            " ".join("%g" % x for x in losses), mean, r.seconds))
            if abs(mean - percent) > 3:
                failures.append("probe loss %s: mean %.2f" % (kind, mean))
            if kind != "random":
                wrong = [x for x in losses if abs(x - percent) > 3]
                if wrong:
                    failures.append("probe loss %s: servers at %s" % (kind, wrong))
    return failures


def run_lossy_lists(build, servers, runs, percent, report):
    """The master behind loss both ways: the list whole and as the lab's. Its
    link goes through vde (10 ms each way), so that what crosses the bridge
    are frames of the link's size, as on a real path; a veth pair would hand
    the bridge whole 64 KiB segments and lose a handful of them."""
    addresses = [crowd_address(i) for i in range(servers)]
    failures = []
    with NetLab(build=build) as lab:
        lab.master(fixture(addresses), delay_ms=10)
        prog = lab.program_with_crowd()
        rules = lab.loss(MASTER, percent)
        times = []
        lost_before = 0
        for k in range(runs):
            r = Program(lab, prog).list(["--json", "--wait", "60"], timeout=180)
            rows = json.loads(r.stdout) if r.returncode == 0 else []
            got = sorted((row["ip"], row["hostname"]) for row in rows)
            want = sorted((a, "Vessa Hollow %d" % (i + 1)) for i, a in enumerate(addresses))
            whole = got == want
            times.append(r.seconds)
            lost, before = lab.dropped(rules), lost_before
            lost_before = lost
            report("lossy master: run %d: %d of %d servers, %s, %.2f s, %d packets lost"
                   % (k + 1, len(rows), servers, "identical" if whole else "DIFFERENT",
                      r.seconds, lost - before))
            if not whole:
                failures.append("run %d: list differs (%s)" % (k + 1, r.stderr.strip()))
        report("lossy master: %g %% loss both ways, 10 ms each way, %d servers: median %.2f s, "
               "max %.2f s" % (percent, servers, statistics.median(times), max(times)))
    return failures


def run_partition(build, servers, cut_after_s, heal_after_s, reconnect_ms, env, report,
                  notice_limit_s):
    """A partition between program and master in the middle of a list, healed
    later: noticed within the limit, reconnected at the first reconnect tick
    after the heal, the whole list shown, nothing of the cut list left shown.
    The window is watched through its connection and its web script."""
    addresses = [crowd_address(i) for i in range(servers)]
    failures = []
    with NetLab(build=build) as lab:
        lab.master(fixture(addresses), SLOW_LIST)
        prog = lab.program_with_crowd()
        program = Program(lab, prog)
        page = program.web_script()
        penv = dict(env)
        if reconnect_ms:
            penv["BEXIL_TEST_RECONNECT_MS"] = str(reconnect_ms)
        tick = (reconnect_ms or 120000) / 1000.0
        started = time.time()
        window = program.start(["--stats"], env=penv)
        seen = []  # (time, the page's first line), as it changes

        def look():
            try:
                with open(page, encoding="cp1251") as f:
                    head = f.readline().strip()
            except OSError:
                head = ""
            if head and (not seen or seen[-1][1] != head):
                seen.append((time.time(), head))
            return set(master_connections(prog))

        wait_for(lambda: look(), 20, "the program's connection")
        first = look()
        time.sleep(cut_after_s)
        cut = lab.partition(PROGRAM, MASTER)
        cut_at = time.time()
        noticed_at = None
        noticed_page = back_page = None  # where in `seen` each came
        while time.time() - cut_at < heal_after_s:
            # The page is read at every turn: its offline write may come a
            # moment after the connection left the system's table.
            now = look()
            if noticed_at is None and not now & first:
                noticed_at, noticed_page = time.time(), len(seen)
            time.sleep(0.1)
        lab.heal(cut)
        healed_at = time.time()
        back_at = whole_at = None
        whole = "%d servers" % servers
        until = healed_at + tick + 60
        while time.time() < until and whole_at is None:
            pages = len(seen)
            now = look()
            if noticed_at is None and not now & first:
                noticed_at, noticed_page = time.time(), len(seen)
            if back_at is None and noticed_at is not None and now:
                back_at, back_page = time.time(), pages
            if back_at is not None and whole in seen[-1][1]:
                whole_at = seen[-1][0]
            time.sleep(0.1)
        window.terminate()
        window.wait(10)
        lab.forget(window)
        said = open(program.out).read()
        stats = [line for line in said.splitlines() if line.startswith("stats:")]
        shown_at_end = stats[-1].split()[1] if stats else "-"
        offline = [at for at, head in seen if "is off<" in head]
        # What the page showed from the notice to the reconnect.
        between = [head for _, head in seen[noticed_page:back_page]] if noticed_page else []
        before_cut = [head for at, head in seen if at < cut_at]
        report("partition: %d servers, cut %.1f s after the connect, healed %.0f s later, "
               "reconnect tick %g s" % (servers, cut_after_s, heal_after_s, tick))
        report("  noticed %s s after the cut; page offline %s s after the cut; reconnected %s s "
               "after the heal; whole list on the page %s s after the heal; at the end %s"
               % (fmt(noticed_at, cut_at), fmt(offline[0] if offline else None, cut_at),
                  fmt(back_at, healed_at), fmt(whole_at, healed_at), shown_at_end))
        report("  the page (s from the cut): " + " | ".join(
            "%+.1f %s" % (at - cut_at, summary(head)) for at, head in seen))
        if any(whole in head for head in before_cut):
            failures.append("the list was whole before the cut: make it longer")
        if noticed_at is None or noticed_at - cut_at > notice_limit_s:
            failures.append("the cut was not noticed within %g s" % notice_limit_s)
        if not offline or (noticed_at and offline[0] > noticed_at + 1):
            failures.append("the page did not go offline when the cut was noticed")
        if any("servers" in head for head in between):
            failures.append("part of the cut list stayed shown: " + ", ".join(between))
        if back_at is None or whole_at is None:
            failures.append("no reconnect with the whole list after the heal")
        elif back_at - healed_at > tick + 2:
            failures.append("the reconnect came %.1f s after the heal, the tick is %g s"
                            % (back_at - healed_at, tick))
        if shown_at_end != "servers=%d" % servers:
            failures.append("the window held %s at the end" % shown_at_end)
        if failures:
            report("  the program said: " + said[-600:])
    return failures


def summary(head):
    """The page's first line in a few words."""
    if "servers" in head:
        return head.split("<b>")[1].split(" /")[0] if "<b>" in head else head
    if "is off<" in head:
        return "offline"
    return head[:40]


def run_chat_partition(build, heal_after_s, env, report, notice_limit_s):
    """A window hosting the chat and a window joined to it as a client, cut
    apart: both notice within the limit, each from its own side."""
    failures = []
    chat_port = 7777
    with NetLab(build=build) as lab:
        lab.master(fixture([crowd_address(i) for i in range(10)]))
        host_ns = lab.host("h", CHAT_HOST)
        client_ns = lab.host("p", PROGRAM)
        lab.pin_neighbours()
        host, client = Program(lab, host_ns), Program(lab, client_ns)
        for who, nick, mode in ((host, "Vessa", 1), (client, "Tarn", 0)):
            with open(os.path.join(who.conf, "bs_conf.ini"), "w") as f:
                f.write("[User]\nName=%s\nIP=%s\nPort=%d\nServer=%d\n"
                        % (nick, CHAT_HOST, chat_port, mode))
        windows = [host.start([], env=env)]
        wait_for(lambda: chat_connections(host_ns, "sport", chat_port) is not None, 10,
                 "the chat host")
        windows.append(client.start([], env=env))
        both = lambda: (chat_connections(host_ns, "sport", chat_port),
                        chat_connections(client_ns, "dport", chat_port))
        wait_for(lambda: all(both()), 10, "the chat connection")
        time.sleep(1)
        cut = lab.partition(PROGRAM, CHAT_HOST)
        cut_at = time.time()
        noticed = {}
        while time.time() - cut_at < heal_after_s and len(noticed) < 2:
            for side, conns in zip(("host", "client"), both()):
                if not conns and side not in noticed:
                    noticed[side] = time.time() - cut_at
            time.sleep(0.1)
        lab.heal(cut)
        for w in windows:
            w.terminate()
            w.wait(10)
            lab.forget(w)
        report("chat partition: an idle chat connection cut; the host noticed %s s after the "
               "cut, the client %s s" % tuple("%.1f" % noticed[k] if k in noticed else "-"
                                              for k in ("host", "client")))
        for side in ("host", "client"):
            if noticed.get(side, notice_limit_s + 1) > notice_limit_s:
                failures.append("the chat %s did not notice the cut within %g s"
                                % (side, notice_limit_s))
    return failures


def chat_connections(ns, which, port):
    """Established chat connections (by `which` end's port); None while the
    host does not even listen."""
    if which == "sport":
        listening = run(["ip", "netns", "exec", ns, "ss", "-tlnH", "sport", "= :%d" % port])
        if not listening.stdout.strip():
            return None
    out = run(["ip", "netns", "exec", ns, "ss", "-tnH", "state", "established",
               which, "= :%d" % port]).stdout
    return [line for line in out.splitlines() if line.strip()]


def run_restarts(build, servers, times, report):
    """Killed with SIGKILL, started again at once: each new run lists every
    server. Killed in the middle of a list, the old connection ends with a
    reset. Killed while connected and idle after its list, it lingers on the
    fixed port (TIME-WAIT); with TCP timestamps on the system lets a new
    connection take its place, with them off the connect fails with
    EADDRNOTAVAIL and the program connects from a port the system picks."""
    addresses = [crowd_address(i) for i in range(servers)]
    failures = []
    with NetLab(build=build) as lab:
        lab.master(fixture(addresses), SLOW_LIST)
        prog = lab.program_with_crowd()
        program = Program(lab, prog)
        kinds = (("in the middle of a list", False, 1), ("while idle", True, 1),
                 ("while idle, timestamps off", True, 0))
        for what, idle, stamps in kinds:
            run(["ip", "netns", "exec", prog, "sysctl", "-qw",
                 "net.ipv4.tcp_timestamps=%d" % stamps])
            picked = whole = lingered = 0
            for k in range(times):
                # The window: it stays connected after its list.
                victim = program.start([])
                wait_for(lambda: master_connections(prog), 10, "the connection")
                if idle:
                    wait_for(lambda: received_all(prog), 30, "the end of the list")
                else:
                    time.sleep(0.5)
                victim.send_signal(signal.SIGKILL)
                victim.wait()
                lab.forget(victim)
                left = lingering(prog)
                r = program.list(["--json", "--stats", "--wait", "30"])
                rows = json.loads(r.stdout) if r.stdout.startswith("[") else []
                stats = [line for line in r.stderr.splitlines() if line.startswith("stats:")]
                fell_back = bool(stats) and "picked_port_connects=1" in stats[-1]
                picked += fell_back
                lingered += bool(left)
                if fell_back != (bool(left) and not stamps):
                    failures.append("restart %d %s: the old connection %s, picked port: %s"
                                    % (k + 1, what, left or "gone", fell_back))
                if sorted(row["ip"] for row in rows) == sorted(addresses):
                    whole += 1
                else:
                    failures.append("restart %d %s: %d servers: %s"
                                    % (k + 1, what, len(rows), r.stderr.strip()[-300:]))
            report("restarts after a kill %s: %d of %d listed every server; the old "
                   "connection still held port 22001 in %d, %d connected from a picked port"
                   % (what, whole, times, lingered, picked))
            if not stamps and not picked:
                failures.append("no restart %s met the old connection" % what)
    return failures


def lingering(ns):
    """The state of what a killed run left on port 22001, or ''."""
    out = run(["ip", "netns", "exec", ns, "ss", "-tanH", "sport", "= :22001"]).stdout.split()
    return out[0] if out else ""


def received_all(ns):
    """The master's connection has taken no byte for a second."""
    def taken():
        out = run(["ip", "netns", "exec", ns, "ss", "-tinH", "state", "established",
                   "dst", MASTER + ":%d" % GAME_PORT]).stdout
        return [w for w in out.split() if w.startswith("bytes_received:")]
    before = taken()
    time.sleep(1.0)
    return bool(before) and taken() == before


def fmt(at, since):
    return "-" if at is None else "%.1f" % (at - since)


def main():
    global PREFIX
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("what", choices=["bench", "check", "clean", "_games", "_probe", "_capture"])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--prefix", default=PREFIX,
                    help="of every name the lab makes, before the run's number")
    ap.add_argument("--only", help="paths, loss, partition, restart, probeloss or chat")
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--round-ms", type=int, default=400)
    ap.add_argument("addresses", nargs="*")
    args = ap.parse_intermixed_args()
    PREFIX = args.prefix
    if args.what == "_games":
        return serve_games(args)
    if args.what == "_probe":
        return probe_paths(args)
    if args.what == "_capture":
        return capture_probes(args)
    if args.what == "clean":
        return clean(args.prefix)
    why = missing()
    if why:
        print("netlab: skipped: " + why, flush=True)
        return SKIP
    # A signal ends the run through the labs' own clean-up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    report = lambda text: print(text, flush=True)
    failures = []
    only = args.only
    if args.what == "check":
        fast = {"BEXIL_TEST_DEAD_PEER_S": "2"}
        if only in (None, "paths"):
            failures += run_paths(args.build, 4, 5, report)
        if only in (None, "loss"):
            failures += run_lossy_lists(args.build, 2000, 2, 5, report)
        if only in (None, "partition"):
            failures += run_partition(args.build, 4000, 1.0, 6, 3000, fast, report, 5)
        if only in (None, "restart"):
            failures += run_restarts(args.build, 2000, 2, report)
        if only in (None, "chat"):
            failures += run_chat_partition(args.build, 8, fast, report, 5)
    else:
        if only in (None, "paths"):
            failures += run_paths(args.build, 20, 20, report)
        if only in (None, "loss"):
            failures += run_lossy_lists(args.build, 10000, 10, 5, report)
        if only in (None, "partition"):
            failures += run_partition(args.build, 10000, 2.0, 90, 0, {}, report, 60)
        if only in (None, "restart"):
            failures += run_restarts(args.build, 10000, 10, report)
        if only in (None, "probeloss"):
            failures += run_probe_loss(args.build, 20, 20, 10, report)
        if only in (None, "chat"):
            failures += run_chat_partition(args.build, 90, {}, report, 60)
    for f in failures:
        print("FAILED: " + f, flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
