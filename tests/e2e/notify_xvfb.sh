#!/usr/bin/env bash
# The desktop's notices from the real window: with a notification server
# (dunst) on a session bus of the test's own, a new server in an empty list
# goes out as a Notify call with the actions "Join" and "Show", and picking
# "Join" starts the lab's game with +connect and that server's address; with
# no server on the bus the notice is the tray balloon, shown in the tray that
# trayer provides.
#   tests/e2e/notify_xvfb.sh BUILD_DIR
# Exits 77 (skipped) when one of the tools is missing.
set -euo pipefail
build=$(realpath "$1")
source "$(dirname "$0")/xvfb_lib.sh"
need_tools Xvfb xdotool dbus-daemon dbus-monitor dunst dunstctl trayer xwininfo
trap 'pkill -f "$tmp/game/zelk" 2>/dev/null || true; cleanup' EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in lab monitor scanner dunst; do
    [[ -f "$tmp/$f.log" ]] && { echo "--- $f log" >&2; cat "$tmp/$f.log" >&2; }
  done
  exit 1
}
start_xvfb || fail "Xvfb did not start"
start_bus || fail "the session bus did not start"

cat > "$tmp/servers.txt" <<'EOF'
127.0.0.2       | Kesh Hollow | vashra | 0 | 2 | 8 | 10
127.0.0.3       | Vorn Keep   | ulma   | 3 | 1 | 8 | 10
EOF
: > "$tmp/none.txt"
# The lab as the master with a fixture; the one before it ends first.
lab=
serve() {
  if [[ -n "$lab" ]]; then kill "$lab"; wait "$lab" 2>/dev/null || true; fi
  : > "$tmp/lab.log"
  "$build/tools/bexil-lab" --fixture "$1" --no-debug > "$tmp/lab.log" 2>&1 &
  lab=$!
  pids+=($lab)
  until_ok 10 grep -q "lab: ready" "$tmp/lab.log" || fail "the lab did not start"
}

mkdir -p "$tmp/game/basezelk" "$tmp/cfg/BexilScanner"
ln -s "$build/tools/bexil-lab-game" "$tmp/game/zelk"
# "Show message" on: the first server in an empty list is told.
printf '[General]\nZelk%%20Path=%s\nMessage=1\n' "$tmp/game/zelk" \
  > "$tmp/cfg/BexilScanner/BexilScanner.conf"
printf '[User]\r\nIP=127.0.0.1\r\nPort=7777\r\n' > "$tmp/cfg/bs_conf.ini"
log=$tmp/game.log

# dunst's menu of a notice's actions is a dmenu: ours picks "Join".
cat > "$tmp/pick.sh" <<'EOF'
#!/bin/sh
cat > "$(dirname "$0")/menu.txt"
grep -m1 'Join' "$(dirname "$0")/menu.txt"
EOF
chmod +x "$tmp/pick.sh"
cat > "$tmp/dunstrc" <<EOF
[global]
    dmenu = $tmp/pick.sh
    show_indicators = no
EOF
dunst -config "$tmp/dunstrc" > "$tmp/dunst.log" 2>&1 &
dunst_pid=$!
pids+=($dunst_pid)
until_ok 10 dunstctl is-paused >/dev/null || fail "dunst is not on the bus"
dbus-monitor --session "interface='org.freedesktop.Notifications',member='Notify'" \
  > "$tmp/monitor.log" 2>&1 &
pids+=($!)
sleep 0.3

start_window() {
  XDG_CONFIG_HOME=$tmp/cfg QT_QPA_PLATFORM=xcb BEXIL_LAB_GAME_LOG=$log BEXIL_LAB_GAME_SECONDS=3 \
    "$build/bexil-scanner" --master 127.0.0.1 --config-dir "$tmp/cfg" > "$tmp/scanner.log" 2>&1 &
  scanner=$!
  pids+=($scanner)
}
# An empty list, then the master comes back with servers: the first is the new one.
refresh_until() {
  local end=$((SECONDS + 15))
  until "$@"; do
    ((SECONDS < end)) || return 1
    gdbus call --session --dest org.bexil.BexilScanner --object-path /org/bexil/BexilScanner \
      --method org.bexil.BexilScanner.Refresh >/dev/null 2>&1 || true
    sleep 0.5
  done
}
notified() { grep -q 'string "Server detected"' "$tmp/monitor.log"; }
empty_then_two() {
  serve "$tmp/none.txt"
  start_window
  until_ok 15 grep -q "list sent" "$tmp/lab.log" || fail "no list asked for"
  sleep 0.5
  serve "$tmp/servers.txt"
}
empty_then_two
refresh_until notified || fail "no Notify call"
grep -A3 'string "Server detected"' "$tmp/monitor.log" | grep -q 'string "Kesh Hollow | vashra"' ||
  fail "the notice names another server"
for word in join Join show Show; do
  grep -A12 'string "Server detected"' "$tmp/monitor.log" | grep -q "string \"$word\"" ||
    fail "the notice lacks the action $word"
done
until_ok 5 test "$(dunstctl count displayed)" -ge 1 || fail "dunst shows no notice"
dunstctl action 0
until_ok 10 test -f "$log" || fail "picking Join started no game (menu: $(cat "$tmp/menu.txt" 2>/dev/null))"
[[ "$(head -n2 "$log")" == "$(printf '+connect\n127.0.0.2')" ]] || fail "the game got: $(cat "$log")"
kill "$scanner"; wait "$scanner" 2>/dev/null || true

# No notification server: the tray balloon, as without a bus.
kill "$dunst_pid"
until_ok 5 sh -c '! dunstctl is-paused' || fail "dunst stayed on the bus"
trayer --edge top --align right --width 10 --height 24 > /dev/null 2>&1 &
pids+=($!)
sleep 1
: > "$tmp/monitor.log"
ours() { xwininfo -root -children | grep -c '("bexil-scanner"' || true; }
empty_then_two
until_ok 15 test "$(ours)" -ge 1 || fail "no window"
sleep 0.5
before=$(ours)
ballooned() { (( $(ours) > before )); }
# Qt draws its own balloon beside the tray: one more window of the program, for a while.
refresh_until ballooned || fail "no balloon"
! grep -q 'string "Server detected"' "$tmp/monitor.log" || fail "a Notify call without a server"
echo "desktop notices: passed"
