#!/usr/bin/env bash
# Joining servers from the real window on an X display of its own (Xvfb),
# against the lab, with the lab's game as the game: a double click starts it
# with the expected words and folder after the invite, a join while its
# window is open starts nothing, Shift with the right button on Fight joins
# as a spectator, and a row whose address is not plain IPv4 starts nothing.
#   tests/e2e/join_xvfb.sh BUILD_DIR [SCREENSHOT.png]
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail
build=$(realpath "$1")
shot=${2:-}
source "$(dirname "$0")/xvfb_lib.sh"
need_tools Xvfb xdotool
# The games the test started end with it.
trap 'pkill -f "$tmp/game/zelk" 2>/dev/null || true; cleanup' EXIT
fail() { echo "FAIL: $*" >&2; echo "--- lab log" >&2; cat "$tmp/lab.log" >&2; exit 1; }
start_xvfb || fail "Xvfb did not start"

cat > "$tmp/servers.txt" <<'EOF'
127.0.0.2       | Kesh Hollow | vashra | 0 | 2 | 8 | 10
127.0.0.3       | Vorn Keep   | ulma   | 3 | 1 | 8 | 10
1.2.3.4 +exec x | Odd Address | kel    | 0 | 1 | 8 | silent
EOF
"$build/tools/bexil-lab" --fixture "$tmp/servers.txt" --no-debug > "$tmp/lab.log" 2>&1 &
pids+=($!)
until_ok 10 grep -q "lab: ready" "$tmp/lab.log" || fail "the lab did not start"

mkdir -p "$tmp/game/basezelk" "$tmp/cfg/BexilScanner"
ln -s "$build/tools/bexil-lab-game" "$tmp/game/zelk"
printf '[General]\nZelk%%20Path=%s\nCommand%%20Line=+set name \\"Ash Vey\\"\nAllow%%20invite=1\n' \
  "$tmp/game/zelk" > "$tmp/cfg/BexilScanner/BexilScanner.conf"
log=$tmp/game.log
# The chat asks a port of loopback where no one listens: refused, two lines in the
# chat, no box over the window.
printf '[User]\r\nIP=127.0.0.1\r\nPort=7777\r\n' > "$tmp/cfg/bs_conf.ini"
XDG_CONFIG_HOME=$tmp/cfg QT_QPA_PLATFORM=xcb BEXIL_LAB_GAME_LOG=$log BEXIL_LAB_GAME_SECONDS=6 \
  "$build/bexil-scanner" --master 127.0.0.1 --config-dir "$tmp/cfg" > "$tmp/scanner.log" 2>&1 &
pids+=($!)
win=$(timeout 15 xdotool search --sync --name '^Tirvane - 3 servers') || fail "no window with the list"
win=${win%%$'\n'*}
# Away from the corner where the game's window opens.
xdotool windowmove "$win" 300 300
sleep 0.5

row() { echo $((81 + 20 * $1 + 10)); } # y of a row's middle in the window
double_click_row() { xdotool mousemove --window "$win" 100 "$(row "$1")" click --repeat 2 --delay 60 1; }
game_window() { xdotool search --name '^Tormelle$' >/dev/null; }
no_game_window() { ! game_window; }
expect_log() { # the game's words, then its folder
  local want; want=$(printf '%s\n' "$@" "$tmp/game")
  until_ok 10 test -f "$log" || fail "the game did not start (want: $*)"
  [[ "$(cat "$log")" == "$want" ]] || fail "the game got: $(cat "$log"); want: $want"
  rm -f "$log"
}

# A player joins the first row; the invite is on the master connection by then.
double_click_row 0
expect_log +set name "Ash Vey" +connect 127.0.0.2
until_ok 2 grep -q 'master: invite ?X127.0.0.2' "$tmp/lab.log" || fail "no invite before the start"
until_ok 5 game_window || fail "the game's window did not come up"

# While the game's window is open a join starts nothing.
double_click_row 0
sleep 1.5
[[ ! -f "$log" ]] || fail "a second game started while the first was running"
if [[ -n "$shot" ]]; then import -window "$win" "$shot"; fi
until_ok 20 no_game_window || fail "the game's window stayed"

# Shift with the right button on Fight: the spectator file, then +exec.
xdotool mousemove --window "$win" 57 31 keydown shift click 3 keyup shift
expect_log +set name "Ash Vey" +connect 127.0.0.2 +exec zbstemp
[[ "$(od -An -c "$tmp/game/basezelk/zbstemp.cfg" | tr -s ' ')" == \
   "$(printf 'spectator 1\r\necho spect is on\r\n' | od -An -c | tr -s ' ')" ]] ||
  fail "spectator file: $(od -c "$tmp/game/basezelk/zbstemp.cfg")"
until_ok 20 no_game_window || fail "the spectator's game window stayed"

# A row whose address is not plain IPv4: nothing starts, nothing is sent.
double_click_row 2
sleep 1.5
[[ ! -f "$log" ]] || fail "a game started for a hostile address"
! grep -q 'invite ?X1.2.3.4' "$tmp/lab.log" || fail "an invite went out for a hostile address"
echo "join end to end: passed"
