#!/usr/bin/env python3
"""The web script in a real browser: `--list` writes test.js for servers from
the lab (hostile names, then 10,000), headless Chromium shows dist/servers.html
with it, and what the page shows is checked against `--list --json`.

usage: web_page_chromium.py BUILD_DIR SOURCE_DIR
Prints every failure it finds and exits 1 on any; the render time of the large
list is a figure only.
"""
import html
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BUILD, SOURCE = sys.argv[1], sys.argv[2]
LAB = os.path.join(BUILD, "tools", "bexil-lab")
SCANNER = os.path.join(BUILD, "bexil-scanner")
PAGE = os.path.join(SOURCE, "dist", "servers.html")
failures = []

# WHATWG's windows-1251 (what the browser uses) has 0x98 as U+0098, which
# Python's codec refuses.
def cp1251(data):
    return "".join("\u0098" if b == 0x98 else bytes([b]).decode("cp1251") for b in data)


# The script's host name: a caret takes the next byte with it, except a
# doubled caret, a final caret, and in texts of at most two bytes.
def stripcodes(s):
    out = bytearray()
    r = 0
    while r < len(s):
        length = len(out) + len(s) - r
        if length > 2 and s[r] == 0x5E and r + 1 < len(s) and s[r + 1] != 0x5E:
            r += 2
            continue
        out.append(s[r])
        r += 1
    return bytes(out)


def fixture_field(data):
    return "".join(chr(b) if 0x30 <= b <= 0x39 or 0x41 <= b <= 0x5A or 0x61 <= b <= 0x7A
                   else "\\x%02x" % b for b in data)


def hostile_servers():
    """(address, host bytes, map bytes, type, players, max, delay) as the master sends them."""
    u = lambda t: t.encode("cp1251")
    rows = [
        (u("'quote' \"double\" \\back\\ \\x41 \\u0041"), u("it's ${x} `tick`")),
        (u("</script><script>alert(1)</script>"), u("</SCRIPT ><!--")),
        (u("<img src=x onerror=alert(1)>"), u("<svg onload=alert(2)>")),
        (u("\" onmouseover=\"alert(3)\" x=\""), u("' onclick='alert(4)' y='")),
        (u("<^1img src=x one^2rror=alert(5)>"), u("<^3b>bold?</b>")),
        (u("^1</b></left></center><b>^7 closes"), u("</font></p><p onclick=alert(6)>")),
        (u("&lt;b&gt; &amp; &#60;i&#62;"), u("]]> --> <![CDATA[")),
        (u("^3Клан ^7Волков"), u("Ёлка и ёж")),
        (u("^5Гладиаторы ^7(Москва) №1"), u("зал «Север»")),
    ]
    # Every byte a record's text field can carry: all but CR, which ends the field.
    every = bytes(b for b in range(1, 256) if b != 0x0D)
    for i in range(0, len(every), 32):
        chunk = every[i:i + 32]
        rows.append((b"B" + chunk, chunk[::-1] + b"M"))
    servers = []
    for i, (host, mp) in enumerate(rows):
        players = "x" if i == 3 else str(i % 9)
        delay = "silent" if i == 5 else str(5 + i)
        servers.append(("127.0.0.%d" % (i + 2), host, mp, "0234567x"[i % 8], players, "8", delay))
    return servers


def many_servers(n):
    servers = []
    for i in range(n):
        hi, lo = divmod(i, 250)
        host = ("^%dСервер ^7%d" % (i % 7 + 1, i) if i % 3 else "Server %d" % i).encode("cp1251")
        servers.append(("127.0.%d.%d" % (hi + 1, lo + 2), host, ("карта%d" % (i % 13)).encode("cp1251"),
                        "023467"[i % 6], str(i % 9), "8", str(5 + i % 20)))
    return servers


def write_fixture(path, servers):
    with open(path, "w", encoding="ascii") as f:
        for s in servers:
            f.write(" | ".join([s[0], fixture_field(s[1]), fixture_field(s[2])] + list(s[3:])) + "\n")


def end_group(p):
    """Ends a process we started and whatever it started in its own group."""
    if p.poll() is None:
        try:
            os.killpg(p.pid, signal.SIGTERM)
            p.wait(timeout=5)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            pass
    p.wait()
    deadline = time.monotonic() + 10
    try:
        while time.monotonic() < deadline:
            os.killpg(p.pid, signal.SIGKILL)
            time.sleep(0.05)
        failures.append("processes of group %d outlived it" % p.pid)
    except ProcessLookupError:
        pass


def end_profile_processes(profile):
    """Chromium's crash handlers leave its process group; ours name our profile folder."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        left = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if profile.encode() in f.read():
                        left.append(int(pid))
            except OSError:
                pass
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
    failures.append("chromium processes of %s outlived it" % profile)


def start_lab(fixture):
    lab = subprocess.Popen([LAB, "--fixture", fixture, "--no-debug"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, start_new_session=True)
    seen, deadline = b"", time.monotonic() + 30
    while b"lab: ready" not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or lab.poll() is not None:
            end_group(lab)
            sys.exit("lab did not get ready: %s" % seen.decode(errors="replace"))
        if select.select([lab.stdout], [], [], left)[0]:
            seen += os.read(lab.stdout.fileno(), 4096)
    # Its later output goes nowhere, so a full pipe cannot stall it.
    lab.stdout.close()
    return lab


# An injected alert() would hold the headless page until the time-out.
DIALOGS = """<script>window.alert = window.confirm = window.prompt = function () {
  window.dialogs = (window.dialogs || 0) + 1; };</script>
"""

PROBE = r"""<pre id="probe-result"></pre><script>
(function () {
  var list = document.getElementById('servers'), out = {ms: performance.now()};
  var text = function (e) { return e.textContent; };
  out.rows = Array.prototype.map.call(list.getElementsByTagName('left'), text);
  out.header = Array.prototype.map.call(list.getElementsByTagName('center'), text);
  var own = {font: ['color', 'size']}, tags = {}, attrs = [];
  Array.prototype.forEach.call(document.getElementsByTagName('*'), function (e) {
    var t = e.tagName.toLowerCase();
    tags[t] = (tags[t] || 0) + 1;
    Array.prototype.forEach.call(e.attributes, function (a) {
      var n = a.name.toLowerCase();
      if (n.indexOf('on') === 0 || (e !== list && list.contains(e) && e.tagName !== 'SCRIPT' &&
                                    (own[t] || []).indexOf(n) < 0))
        attrs.push(t + ' ' + n);
    });
  });
  out.tags = tags;
  out.attrs = attrs;
  out.scripts = Array.prototype.map.call(document.scripts, function (s) {
    return s.getAttribute('src') || 'inline';
  });
  var p = document.getElementById('after'), bold = [];
  var walk = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
  while (walk.nextNode()) {
    var w = getComputedStyle(walk.currentNode.parentElement).fontWeight;
    if (parseInt(w, 10) > 400) bold.push(walk.currentNode.textContent + ' (' + w + ')');
  }
  out.boldAfter = bold;
  out.bInside = p.querySelectorAll('b, strong').length;
  out.bAround = !!(p.parentElement && p.parentElement.closest('b, strong'));
  out.after = p.outerHTML.slice(0, 200);
  out.dialogs = window.dialogs || 0;
  document.getElementById('probe-result').textContent = JSON.stringify(out).replace(
      /[^\x20-\x7e]/g, function (c) { return '\\u' + ('000' + c.charCodeAt(0).toString(16)).slice(-4); });
})();
</script>
"""


def render(folder):
    """The sample page beside test.js, with a probe after the paragraph; its findings and ms."""
    with open(PAGE, "rb") as f:
        page = f.read()
    if b"</body>" not in page or b'<script src="test.js"></script>' not in page:
        failures.append("dist/servers.html lacks </body> or the test.js script tag")
        return None, 0
    page_path = os.path.join(folder, "page.html")
    with open(page_path, "wb") as f:
        page = page.replace(b"</head>", DIALOGS.encode("ascii") + b"</head>")
        f.write(page.replace(b"</body>", PROBE.encode("ascii") + b"</body>"))
    profile = tempfile.mkdtemp(prefix="chromium-", dir=os.path.dirname(folder))
    cmd = [shutil.which("chromium"), "--headless", "--disable-gpu", "--no-sandbox", "--disable-breakpad",
           "--no-first-run", "--disable-extensions", "--user-data-dir=" + profile,
           "--virtual-time-budget=5000", "--dump-dom", "file://" + page_path]
    started = time.monotonic()
    browser = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    try:
        dom, err = browser.communicate(timeout=90)
    except subprocess.TimeoutExpired:
        end_group(browser)
        failures.append("chromium did not finish within 90 s")
        return None, 0
    finally:
        end_group(browser)
        end_profile_processes(profile)
    wall = (time.monotonic() - started) * 1000
    m = re.search(rb'<pre id="probe-result">(.*?)</pre>', dom, re.S)
    if browser.returncode != 0 or not m or not m.group(1):
        failures.append("chromium gave no probe result (exit %s): %s" %
                        (browser.returncode, err.decode(errors="replace")[-2000:]))
        return None, wall
    return json.loads(html.unescape(m.group(1).decode("ascii"))), wall


def check_files(name, folder, servers):
    script_path, log_path = os.path.join(folder, "test.js"), os.path.join(folder, "bs_log.txt")
    for path in (script_path, log_path):
        if not os.path.exists(path):
            failures.append("%s: no %s in the logs folder (%s)" % (name, os.path.basename(path),
                                                                 sorted(os.listdir(os.path.dirname(folder)))))
            return False
    with open(script_path, "rb") as f:
        script = f.read()
    lines = script.split(b"\r\n")
    if lines[-1] != b"" or any(b"\n" in l or b"\r" in l for l in lines):
        failures.append("%s: test.js lines do not all end in CR LF" % name)
    bad = [l for l in lines[:-1] if not re.fullmatch(rb"document\.writeln\('[^']*'\);", l)]
    if bad:
        failures.append("%s: test.js lines that are not one quoted writeln: %r" % (name, bad[:3]))
    with open(log_path, "rb") as f:
        log = f.read()
    if log.count(b"\r\n") != len(servers) or not log.endswith(b" ||\r\n"):
        failures.append("%s: bs_log.txt has %d CR LF lines for %d servers" %
                        (name, log.count(b"\r\n"), len(servers)))
    return True


def run_case(name, servers, wait, slash=True):
    """Returns the render times (probe ms, chromium wall ms) or None."""
    with tempfile.TemporaryDirectory(prefix="web-page-") as tmp:
        fixture = os.path.join(tmp, "fixture.txt")
        write_fixture(fixture, servers)
        folder = os.path.join(tmp, "www")
        os.makedirs(folder)
        os.makedirs(os.path.join(tmp, "BexilScanner"))
        with open(os.path.join(tmp, "BexilScanner", "BexilScanner.conf"), "w") as f:
            f.write("[General]\nLogs=1\nZelk%%20Logs=%s\n" % (folder + ("/" if slash else "")))
        lab = start_lab(fixture)
        try:
            env = dict(os.environ, XDG_CONFIG_HOME=tmp, QT_QPA_PLATFORM="offscreen")
            scan = subprocess.Popen([SCANNER, "--list", "--json", "--wait", str(wait), "--master",
                                     "127.0.0.1", "--config-dir", tmp], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=env, start_new_session=True)
            try:
                out, err = scan.communicate(timeout=wait + 60)
            except subprocess.TimeoutExpired:
                out, err = b"", b"timed out"
            end_group(scan)
        finally:
            end_group(lab)
        if scan.returncode != 0:
            failures.append("%s: --list exited %s: %s" % (name, scan.returncode, err.decode(errors="replace")))
            return None
        shown = json.loads(out)
        if not check_files(name, folder, servers):
            return None
        result, wall = render(folder)
        if result is None:
            return None
        compare(name, servers, shown, result)
        return result["ms"], wall


def compare(name, servers, shown, r):
    by_ip = {s[0]: s for s in servers}
    if len(shown) != len(servers):
        failures.append("%s: --json shows %d of %d servers" % (name, len(shown), len(servers)))
    want = []
    for row in shown:
        s = by_ip[row["ip"]]
        host, mp = cp1251(stripcodes(s[1])), cp1251(s[2])
        if row["map"] != mp:
            failures.append("%s: --json map %r, the lab sent %r" % (name, row["map"], mp))
        want.append(host + " | " + mp)
    if r["rows"] != want:
        diff = [(i, a, b) for i, (a, b) in enumerate(zip(r["rows"], want)) if a != b][:3]
        failures.append("%s: the page shows %d rows, --json %d; first differences (row, page, "
                        "expected): %r" % (name, len(r["rows"]), len(want), diff))
    header = "%d servers / %d players" % (len(shown), sum(row["players"] for row in shown))
    if r["header"] != [header]:
        failures.append("%s: header %r, expected %r" % (name, r["header"], header))
    allowed = {"html", "head", "meta", "title", "style", "body", "h1", "div", "script", "p", "pre",
               "center", "b", "hr", "left", "br", "font"}
    stray = {t: n for t, n in r["tags"].items() if t not in allowed}
    if stray:
        failures.append("%s: elements neither the page's nor the script's: %r" % (name, stray))
    if r["scripts"] != ["inline", "test.js", "inline"]:
        failures.append("%s: scripts in the page: %r" % (name, r["scripts"]))
    if r["attrs"] or r["dialogs"]:
        failures.append("%s: attributes the script must not make: %r; dialogs opened: %d" %
                        (name, r["attrs"][:10], r["dialogs"]))
    if r["boldAfter"] or r["bInside"] or r["bAround"]:
        failures.append("%s: the paragraph after the script is bold: %r; %s" %
                        (name, r["boldAfter"], r["after"]))


def main():
    if not shutil.which("chromium"):
        sys.exit("chromium is not installed: scripts/setup.sh installs it")
    for tool in (LAB, SCANNER, PAGE):
        if not os.path.exists(tool):
            sys.exit("missing %s" % tool)
    run_case("hostile", hostile_servers(), 2)
    times = run_case("10000 servers", many_servers(10000), 5)
    if times:
        print("render of 10000 rows: %.0f ms to the end of the page, %.0f ms for all of chromium"
              % times)
    # A logs folder typed without its final '/'.
    run_case("folder without /", hostile_servers()[:3], 1, slash=False)
    for f in failures:
        print("FAIL", f)
    if failures:
        sys.exit(1)
    print("ok: the page shows the lists as --json does, with nothing injected and nothing bold after it")


if __name__ == "__main__":
    main()
