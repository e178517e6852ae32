#!/usr/bin/env bash
# Installs what is missing, builds, starts the lab with the sample servers and
# runs the scanner against it: the window when there is a display, otherwise
# the list printed in the terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
build build

conf=$(mktemp -d)
# The demo keeps its settings to itself, with coloured host names on and the
# lab's stand-in for the game as the game: join a server (double click, or
# Fight; Shift on Fight for a spectator) and its "Tormelle" window comes up.
mkdir -p "$conf/BexilScanner" "$conf/game/basezelk"
ln -s "$PWD/build/tools/bexil-lab-game" "$conf/game/zelk"
printf '[General]\nColors=1\nZelk%%20Path=%s\n' "$conf/game/zelk" \
  > "$conf/BexilScanner/BexilScanner.conf"
export BEXIL_LAB_GAME_SECONDS=10
export XDG_CONFIG_HOME=$conf
./build/tools/bexil-lab --fixture tools/fixtures/sample.txt --no-debug --chat-host > "$conf/lab.log" 2>&1 &
lab=$!
# The scanner joins the lab's chat host as Tarn: a greeting, the nick asked, a list of users.
printf '[User]\r\nName=Tarn\r\nIP=127.0.0.1\r\nPort=7777\r\nServer=0\r\n' > "$conf/bs_conf.ini"
trap 'kill $lab 2>/dev/null; wait $lab 2>/dev/null; rm -rf "$conf"' EXIT
for _ in $(seq 100); do grep -q "lab: ready" "$conf/lab.log" && break; sleep 0.05; done
if ! grep -q "lab: ready" "$conf/lab.log"; then cat "$conf/lab.log" >&2; exit 1; fi

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  echo "The scanner's window is open; close it to stop the lab."
  ./build/bexil-scanner --master 127.0.0.1 --config-dir "$conf"
else
  echo "No display here: the list as the scanner sees it (bexil-scanner --list)."
  ./build/bexil-scanner --list --master 127.0.0.1 --config-dir "$conf" --sort ping
fi
