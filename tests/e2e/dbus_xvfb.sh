#!/usr/bin/env bash
# The window on a session bus of the test's own, under a window manager:
# gdbus calls each method of org.bexil.BexilScanner (List, Refresh with its
# ListChanged, Show, Join), a second start shows the first window and exits 0,
# and --list beside the window answers with the window's rows.
#   tests/e2e/dbus_xvfb.sh BUILD_DIR
# Exits 77 (skipped) when one of the tools is missing.
set -euo pipefail
build=$(realpath "$1")
source "$(dirname "$0")/xvfb_lib.sh"
need_tools Xvfb xdotool dbus-daemon dbus-monitor gdbus openbox python3
trap 'pkill -f "$tmp/game/zelk" 2>/dev/null || true; cleanup' EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in lab monitor scanner; do
    [[ -f "$tmp/$f.log" ]] && { echo "--- $f log" >&2; cat "$tmp/$f.log" >&2; }
  done
  exit 1
}
start_xvfb || fail "Xvfb did not start"
start_bus || fail "the session bus did not start"
openbox --sm-disable > /dev/null 2>&1 &
pids+=($!)

# Vorn Keep is CTF, the others DM; Amber Rill Deep is empty, Hush Vale never answers.
cat > "$tmp/servers.txt" <<'EOF'
127.0.0.2 | Kesh Hollow | vashra | 0 | 2 | 8 | 10
127.0.0.3 | Vorn Keep   | ulma   | 3 | 1 | 8 | 10
127.0.0.4 | Amber Rill Deep | toska  | 0 | 0 | 8 | 10
127.0.0.5 | Ёлкин Дол   | ирва   | 0 | 1 | 8 | 10
127.0.0.6 | Hush Vale   | orn    | 0 | 1 | 8 | silent
EOF
"$build/tools/bexil-lab" --fixture "$tmp/servers.txt" --no-debug > "$tmp/lab.log" 2>&1 &
pids+=($!)
until_ok 10 grep -q "lab: ready" "$tmp/lab.log" || fail "the lab did not start"

mkdir -p "$tmp/game/basezelk" "$tmp/cfg/BexilScanner" "$tmp/bin"
ln -s "$build/tools/bexil-lab-game" "$tmp/game/zelk"
# The window hides CTF (its game-type filter) and, drawn, the empty servers.
printf '[General]\nZelk%%20Path=%s\nFilter%%20params=4\nHide%%20empty=1\n' "$tmp/game/zelk" \
  > "$tmp/cfg/BexilScanner/BexilScanner.conf"
printf '[User]\r\nIP=127.0.0.1\r\nPort=7777\r\n' > "$tmp/cfg/bs_conf.ini"
# --list keeps its settings beside its executable, away from the build's.
cp "$build/bexil-scanner" "$tmp/bin/"
log=$tmp/game.log
dbus-monitor --session "type='signal',interface='org.bexil.BexilScanner'" > "$tmp/monitor.log" 2>&1 &
pids+=($!)

window() {
  XDG_CONFIG_HOME=$tmp/cfg QT_QPA_PLATFORM=xcb BEXIL_LAB_GAME_LOG=$log BEXIL_LAB_GAME_SECONDS=3 \
    timeout 60 "$build/bexil-scanner" --master 127.0.0.1 --config-dir "$tmp/cfg" "$@"
}
window > "$tmp/scanner.log" 2>&1 &
pids+=($!)
win=$(timeout 15 xdotool search --sync --onlyvisible --classname '^bexil-scanner$') ||
  fail "no window"
win=${win%%$'\n'*}
call() {
  gdbus call --session --dest org.bexil.BexilScanner --object-path /org/bexil/BexilScanner \
    --method "org.bexil.BexilScanner.$1" "${@:2}"
}
# gdbus prints the answer as a tuple of one string.
list_text() { call List | python3 -c 'import ast,sys; sys.stdout.write(ast.literal_eval(sys.stdin.read())[0])'; }
ips() { python3 -c 'import json,sys; print(" ".join(r["ip"] for r in json.load(sys.stdin)))'; }
answered() {
  list_text | python3 -c 'import json,sys; sys.exit(any(r["ping"] is None for r in json.load(sys.stdin) if r["ip"] != "127.0.0.6"))'
}
until_ok 15 answered || fail "no whole list with pings from List()"

# By host name, as a click on the header sorts it: the window's order, CTF left out by
# its filter, the empty server kept although the drawn list hides it.
xdotool mousemove --window "$win" 40 70 click 1
until_ok 5 test "$(list_text | ips)" == "127.0.0.4 127.0.0.2 127.0.0.5 127.0.0.6" ||
  fail "List() gave $(list_text | ips)"
list_text > "$tmp/window.json"

# --list beside the window: the same rows; its own --sort and quick filters on them.
"$tmp/bin/bexil-scanner" --list --json > "$tmp/list.json" || fail "--list beside the window failed"
cmp "$tmp/window.json" "$tmp/list.json" || fail "--list: $(cat "$tmp/list.json")"
[[ "$("$tmp/bin/bexil-scanner" --list --json --sort ip --wait 2 | ips)" == "127.0.0.2 127.0.0.4 127.0.0.5 127.0.0.6" ]] ||
  fail "--list --sort ip"
[[ "$("$tmp/bin/bexil-scanner" --list --json --hide-empty | ips)" == "127.0.0.2 127.0.0.5 127.0.0.6" ]] ||
  fail "--list --hide-empty"
# The silent server's probe is long gone: the ping limit leaves it out, as on a run of its own.
[[ "$("$tmp/bin/bexil-scanner" --list --json --max-ping 500 | ips)" == "127.0.0.4 127.0.0.2 127.0.0.5" ]] ||
  fail "--list --max-ping"
# Another settings folder is a run of its own, and the window holds the ports.
set +e
"$tmp/bin/bexil-scanner" --list --config-dir "$tmp/bin" > /dev/null 2> "$tmp/own.err"
rc=$?
set -e
[[ $rc == 2 ]] && grep -q "cannot bind local ports" "$tmp/own.err" ||
  fail "--list --config-dir asked the window ($rc: $(cat "$tmp/own.err"))"

# Refresh asks the master again and the end of that list is told.
asked=$(grep -c 'master: <- ?G' "$tmp/lab.log")
refreshed() {
  call Refresh > /dev/null
  (( $(grep -c 'master: <- ?G' "$tmp/lab.log") > asked ))
}
changes() { grep -c 'member=ListChanged' "$tmp/monitor.log" || true; }
told=$(changes)
until_ok 15 refreshed || fail "Refresh asked for no list"
until_ok 5 test "$(changes)" -gt "$told" || fail "no ListChanged after the Refresh"
# Servers and players of the rows List() gives: CTF is not among them.
[[ "$(grep -A2 'member=ListChanged' "$tmp/monitor.log" | tail -n2 | awk '{print $1, $2}' |
      paste -sd' ')" == "int32 4 int32 4" ]] || fail "ListChanged: $(cat "$tmp/monitor.log")"

shown() { xdotool search --onlyvisible --classname '^bexil-scanner$' > /dev/null; }
hidden() { ! shown; }
minimize() { xdotool windowminimize "$win"; until_ok 5 hidden || fail "the window stayed on screen"; }

minimize
call Show > /dev/null
until_ok 5 shown || fail "Show() left the window hidden"

# Join shows the window first and joins as a double click would.
minimize
call Join "'127.0.0.4'" false > /dev/null
until_ok 10 test -f "$log" || fail "Join() started no game"
[[ "$(head -n2 "$log")" == "$(printf '+connect\n127.0.0.4')" ]] || fail "the game got: $(cat "$log")"
until_ok 5 shown || fail "Join() left the window hidden"

# A second start shows the first window and leaves.
minimize
window > "$tmp/second.log" 2>&1 || fail "the second start: $? $(cat "$tmp/second.log")"
until_ok 5 shown || fail "the second start left the first window hidden"
[[ $(xdotool search --classname '^bexil-scanner$' | wc -l) -ge 1 ]]
echo "window on the session bus: passed"
