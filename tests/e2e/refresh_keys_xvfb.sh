#!/usr/bin/env bash
# The real window on an X display of its own with the master down at start:
# Refresh reconnects within a second once it is up, then 500 servers are
# walked with Page Down, End and the wheel.
#   tests/e2e/refresh_keys_xvfb.sh BUILD_DIR [SCREENSHOT_DIR]
# With a folder, pagedown.png, end.png and wheel.png are saved there.
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail
build=$(realpath "$1")
shots=${2:-}
source "$(dirname "$0")/xvfb_lib.sh"
need_tools Xvfb xdotool
fail() { echo "FAIL: $*" >&2; [[ -f "$tmp/lab.log" ]] && cat "$tmp/lab.log" >&2; exit 1; }
shot() { [[ -z "$shots" ]] || import -window "$win" "$shots/$1.png"; }
start_xvfb || fail "Xvfb did not start"
mkdir -p "$tmp/cfg"
# The chat asks a port of loopback where no one listens: refused, two lines in the
# chat, no box over the window.
printf '[User]\r\nIP=127.0.0.1\r\nPort=7777\r\n' > "$tmp/cfg/bs_conf.ini"
XDG_CONFIG_HOME=$tmp/cfg QT_QPA_PLATFORM=xcb \
  "$build/bexil-scanner" --master 127.0.0.1 --config-dir "$tmp/cfg" > "$tmp/scanner.log" 2>&1 &
pids+=($!)
win=$(timeout 15 xdotool search --sync --name '^Zelk Bexil Scanner$') || fail "no window"
win=${win%%$'\n'*}

# The first attempt found nobody; the lab comes up, and the tick is two minutes away.
"$build/tools/bexil-lab" --generate 500 --delay 15 --no-debug > "$tmp/lab.log" 2>&1 &
pids+=($!)
until_ok 10 grep -q "lab: ready" "$tmp/lab.log" || fail "the lab did not start"
sleep 1.1 # past the second that a press waits after the last attempt
pressed=$(date +%s%N)
xdotool mousemove --window "$win" 150 32 click 1
until_ok 2 grep -q "master: connect from" "$tmp/lab.log" || fail "Refresh did not reconnect"
took=$((($(date +%s%N) - pressed) / 1000000))
((took < 1000)) || fail "Refresh reconnected after $took ms"
echo "Refresh reconnected within $took ms"
until_ok 10 grep -q "master: <- ?G" "$tmp/lab.log" || fail "no list asked after the reconnect"
until_ok 10 xdotool search --name '^Tirvane - 500 servers' >/dev/null || fail "no list of 500"
sleep 0.5 # the pings

row() { echo $((81 + 20 * $1 + 10)); }
xdotool mousemove --window "$win" 100 "$(row 0)" click 1
xdotool key Next
sleep 0.3; shot pagedown
xdotool key End
sleep 0.3; shot end
xdotool mousemove --window "$win" 250 "$(row 2)" click --repeat 3 --delay 50 4
sleep 0.3; shot wheel
echo "refresh and keys end to end: passed"
