#!/usr/bin/env bash
# The Setup dialog of the real program on an X display of its own (Xvfb),
# against the lab: ticking "Deathmatch" hides the lab's deathmatch servers at
# once; OK with a new game path (Cyrillic letters in it) and command line,
# then closing the program, writes them to the user store; the next start
# shows them in the dialog, whose OK then stores them again unchanged.
#   tests/e2e/setup_xvfb.sh BUILD_DIR [SHOT_PREFIX]
# With SHOT_PREFIX, the Fight page of the second start is saved as
# SHOT_PREFIX-fight.png. Exits 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail
build=$(realpath "$1")
shots=${2:-}
source "$(dirname "$0")/xvfb_lib.sh"
need_tools Xvfb xdotool
fail() { echo "FAIL: $*" >&2; echo "--- scanner log" >&2; cat "$tmp/scanner.log" >&2; exit 1; }
# The dialog stands at 588, 265 and is 376 wide: the screen must hold it.
start_xvfb || fail "Xvfb did not start"

cat > "$tmp/servers.txt" <<'EOF'
127.0.0.2 | Kesh Hollow | vashra | 0 | 2 | 8 | 10
127.0.0.3 | Vorn Ridge  | ulma   | 0 | 1 | 8 | 10
127.0.0.4 | Ulma Gate   | kel    | 3 | 1 | 8 | 10
EOF
"$build/tools/bexil-lab" --fixture "$tmp/servers.txt" --no-debug > "$tmp/lab.log" 2>&1 &
pids+=($!)
until_ok 10 grep -q "lab: ready" "$tmp/lab.log" || fail "the lab did not start"

game="$tmp/Игры Зелка/zelk.exe"
mkdir -p "$(dirname "$game")" "$tmp/cfg"
printf 'MZ' > "$game"
cmdline='+game vashra +set name Vey'
store=$tmp/cfg/BexilScanner/BexilScanner.conf
# The chat asks a port of loopback where no one listens: refused, two lines in the
# chat, no box over the window.
printf '[User]\r\nIP=127.0.0.1\r\nPort=7777\r\n' > "$tmp/cfg/bs_conf.ini"

scanner=
start_scanner() {
  XDG_CONFIG_HOME=$tmp/cfg QT_QPA_PLATFORM=xcb \
    "$build/bexil-scanner" --master 127.0.0.1 --config-dir "$tmp/cfg" >> "$tmp/scanner.log" 2>&1 &
  scanner=$!
  pids+=("$scanner")
}
stop_scanner() { # as the desktop closes it: the settings are saved
  kill -TERM "$scanner"
  wait "$scanner" || fail "the scanner ended with $?"
}
titled() { xdotool search --onlyvisible --name "$1" >/dev/null; }
# Places inside the dialog (its own coordinates), as Qt lays it out with the
# program's font: the page tabs, the "Deathmatch" box, two fields and OK.
tab_fight=(24 11) tab_filter=(73 11) box_dm=(24 61) path_field=(146 59) cmd_field=(146 105)
ok_button=(187 266)
# A loaded machine (the sanitizer build beside other tests) is slow to switch a page.
click() { xdotool mousemove --window "$setup" "$1" "$2" click 1; sleep 0.6; }
open_setup() {
  xdotool mousemove --window "$win" 428 30 click 1 # the toolbar's Setup button
  setup=$(timeout 10 xdotool search --sync --onlyvisible --name '^Setup$') || fail "no Setup dialog"
  setup=${setup%%$'\n'*}
  sleep 1
}
value_of() { grep -m1 "^$1=" "$store" | cut -d= -f2-; }

# First start: nothing stored; three servers, two of them deathmatch.
start_scanner
win=$(timeout 15 xdotool search --sync --name '^Tirvane - 3 servers') || fail "no window with the list"
win=${win%%$'\n'*}
open_setup
click "${tab_filter[@]}"
click "${box_dm[@]}"
until_ok 10 titled '^Tirvane - 1 servers' || fail "ticking Deathmatch did not hide its servers at once"
click "${tab_fight[@]}"
click "${path_field[@]}"
# Slowly: the path's Cyrillic letters are typed by remapping a spare key.
xdotool type --delay 80 "$game"
click "${cmd_field[@]}"
xdotool type --delay 80 "$cmdline"
click "${ok_button[@]}"
until_ok 10 bash -c "! xdotool search --onlyvisible --name '^Setup\$'" || fail "OK left the dialog open"
stop_scanner

[[ -f "$store" ]] || fail "no user store written"
path_stored=$(value_of 'Zelk%20Path')
cmd_stored=$(value_of 'Command%20Line')
[[ "$path_stored" == "$game" ]] || fail "game path stored as '$path_stored', want '$game'"
[[ "$cmd_stored" == "$cmdline" ]] || fail "command line stored as '$cmd_stored'"
[[ "$(value_of 'Filter%20params')" == 1 ]] || fail "filter stored as $(value_of 'Filter%20params')"

# Second start: the filter holds from the start, and the dialog shows what
# was stored: its OK stores the fields as they stand, so they come back.
start_scanner
win=$(timeout 15 xdotool search --sync --name '^Tirvane - 1 servers') || fail "the filter did not hold"
win=${win%%$'\n'*}
open_setup
click "${tab_fight[@]}"
if [[ -n "$shots" ]]; then import -window root -crop 376x283+588+265 "$shots-fight.png"; fi
click "${ok_button[@]}"
until_ok 10 bash -c "! xdotool search --onlyvisible --name '^Setup\$'" || fail "OK left the dialog open"
stop_scanner
[[ "$(value_of 'Zelk%20Path')" == "$game" ]] || fail "the dialog did not show the stored path"
[[ "$(value_of 'Command%20Line')" == "$cmdline" ]] || fail "the dialog did not show the command line"
echo "setup end to end: passed"
