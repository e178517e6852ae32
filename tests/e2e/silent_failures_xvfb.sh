#!/usr/bin/env bash
# No silent failures, in the real window on an X display of its own (Xvfb),
# against the lab: a join with a game path that names nothing opens Setup on
# its "Fight" page with the path focused (typing lands in it); a game that
# the system cannot start says why; when the master stops, Refresh keeps the
# rows drawn, greyed, and the status bar tells the error.
#   tests/e2e/silent_failures_xvfb.sh BUILD_DIR [SHOT_PREFIX]
# With SHOT_PREFIX: SHOT_PREFIX-join-setup.png (window and Setup),
# SHOT_PREFIX-start-failed.png, SHOT_PREFIX-kept-list.png (the window) and
# SHOT_PREFIX-setup-other.png. Exits 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail
build=$(realpath "$1")
shots=${2:-}
source "$(dirname "$0")/xvfb_lib.sh"
need_tools Xvfb xdotool
fail() { echo "FAIL: $*" >&2; echo "--- scanner log" >&2; cat "$tmp/scanner.log" >&2; exit 1; }
start_xvfb || fail "Xvfb did not start"
shot() { if [[ -n "$shots" ]]; then import -window "${2:-root}" "$shots-$1.png"; fi; }

cat > "$tmp/servers.txt" <<'FIXTURE'
127.0.0.2 | Kesh Hollow | vashra | 0 | 2 | 8 | 10
127.0.0.3 | Vorn Keep   | ulma   | 3 | 1 | 8 | 10
127.0.0.4 | Ulma Gate   | kel    | 2 | 8 | 8 | 10
FIXTURE
"$build/tools/bexil-lab" --fixture "$tmp/servers.txt" --no-debug > "$tmp/lab.log" 2>&1 &
lab=$!
pids+=("$lab")
until_ok 10 grep -q "lab: ready" "$tmp/lab.log" || fail "the lab did not start"

mkdir -p "$tmp/cfg/BexilScanner" "$tmp/game"
store=$tmp/cfg/BexilScanner/BexilScanner.conf
printf '[General]\nZelk%%20Path=%s\n' "$tmp/game/gone" > "$store"
printf '[User]\r\nIP=127.0.0.1\r\nPort=7777\r\n' > "$tmp/cfg/bs_conf.ini"
XDG_CONFIG_HOME=$tmp/cfg QT_QPA_PLATFORM=xcb \
  "$build/bexil-scanner" --master 127.0.0.1 --config-dir "$tmp/cfg" > "$tmp/scanner.log" 2>&1 &
scanner=$!
pids+=("$scanner")
win=$(timeout 15 xdotool search --sync --name '^Tirvane - 3 servers') || fail "no window with the list"
win=${win%%$'\n'*}
sleep 0.5
row() { echo $((81 + 20 * $1 + 10)); }
setup_shown() { xdotool search --onlyvisible --name '^Setup$' >/dev/null; }
setup_gone() { ! setup_shown; }
ok_button=(187 266)

# A game path naming nothing: Setup opens on "Fight", the path focused.
xdotool mousemove --window "$win" 100 "$(row 0)" click --repeat 2 --delay 60 1
until_ok 10 setup_shown || fail "a join with a missing game did not open Setup"
setup=$(xdotool search --onlyvisible --name '^Setup$'); setup=${setup%%$'\n'*}
sleep 1
shot join-setup
# Typed text lands in the focused path: replace it with a file that cannot run.
printf 'MZ' > "$tmp/game/zelk"
chmod +x "$tmp/game/zelk"
xdotool key ctrl+a
xdotool type --delay 40 "$tmp/game/zelk"
xdotool mousemove --window "$setup" "${ok_button[@]}" click 1
until_ok 10 setup_gone || fail "OK with the typed game left Setup open"

# The system cannot start it: the reason in the status bar.
xdotool mousemove --window "$win" 100 "$(row 1)" click --repeat 2 --delay 60 1
sleep 1
shot start-failed "$win"
setup_gone || fail "a failed start opened Setup"

# The master stops; Refresh finds nobody, and the rows stay, greyed.
kill "$lab"
wait "$lab" 2>/dev/null || true
until_ok 10 xdotool search --name '^Disconnected$' >/dev/null || fail "the close was not noticed"
sleep 1.2
xdotool mousemove --window "$win" 150 32 click 1
sleep 1
shot kept-list "$win"

# Setup at its new size, on "Other".
xdotool mousemove --window "$win" 428 30 click 1
until_ok 10 setup_shown || fail "no Setup dialog"
setup=$(xdotool search --onlyvisible --name '^Setup$'); setup=${setup%%$'\n'*}
sleep 0.6
xdotool mousemove --window "$setup" 120 11 click 1
sleep 0.6
geometry=$(xdotool getwindowgeometry "$setup" | grep Geometry | tr -d ' ' | cut -d: -f2)
[[ "$geometry" == 376x283 ]] || fail "Setup is $geometry"
shot setup-other "$setup"
xdotool mousemove --window "$setup" "${ok_button[@]}" click 1
until_ok 10 setup_gone || fail "OK left Setup open"
kill -TERM "$scanner"
wait "$scanner" || fail "the scanner ended with $?"
grep -q "^Zelk%20Path=$tmp/game/zelk$" "$store" || fail "the typed path was not stored"
echo "silent failures end to end: passed"
