#!/usr/bin/env bash
# Screenshots of the history dialog against the lab's sample servers under Xvfb.
#   tools/history_screenshot.sh OUT_PREFIX [BUILD_DIR]
# A simulated week of history for 127.0.0.10 ("^1Русский ^2сервер №1", a busy
# server of the lab) goes into a data folder of its own; the list's menu on
# that server and on 127.0.0.2, which has none, opens one dialog each:
# OUT_PREFIX-busy.png and OUT_PREFIX-none.png. OUT_PREFIX-plot.png is --plot's
# picture of the same server. Set BEXIL_SHOT_DISPLAY to choose the X display.
# Runs in a network namespace of its own when it can.
set -euo pipefail
prefix=$(realpath -m "$1"); build=$(realpath "${2:-build}")
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z "${BEXIL_SHOT_INNER:-}" ]] && unshare -n true 2>/dev/null; then
  exec unshare -n env BEXIL_SHOT_INNER=1 "$0" "$prefix" "$build"
fi
[[ -n "${BEXIL_SHOT_INNER:-}" ]] && ip link set lo up
tmp=$(mktemp -d)
"$build/tools/bexil-lab" --fixture "$root/tools/fixtures/sample.txt" --no-debug > "$tmp/lab.log" 2>&1 &
lab=$!
trap 'kill $lab 2>/dev/null; wait $lab 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do grep -q "lab: ready" "$tmp/lab.log" && break; sleep 0.05; done
mkdir -p "$tmp/BexilScanner" "$tmp/data/BexilScanner"
printf '[General]\nColors=1\n' > "$tmp/BexilScanner/BexilScanner.conf"
printf '[User]\r\nIP=127.0.0.1\r\nPort=7777\r\n' > "$tmp/bs_conf.ini"
db=$tmp/data/BexilScanner/history.sqlite
"$build/tests/bexil-history-fixture" "$db" 127.0.0.10 7
env -u DISPLAY "$build/bexil-scanner" --plot "$prefix-plot.png" 127.0.0.10 --history-file "$db"
display=${BEXIL_SHOT_DISPLAY:-}
xvfb=(xvfb-run -a)
[[ -n "$display" ]] && xvfb=(xvfb-run -n "${display#:}")
# A dialog for each server: the first row (127.0.0.2), then eight rows down
# (127.0.0.10) with the menu key; "History..." is the menu's seventh item.
# The window records nothing while the pictures are taken: the second server
# keeps no history, the first only the simulated one.
BEXIL_TEST_HISTORY_DELAY_MS=3600000 XDG_CONFIG_HOME=$tmp XDG_DATA_HOME=$tmp/data "${xvfb[@]}" -s "-screen 0 1024x768x24" bash -c "
  '$build/bexil-scanner' --master 127.0.0.1 --config-dir '$tmp' & app=\$!
  sleep 3
  history() { # the menu's History... for the selected row
    xdotool key Menu; sleep 0.5
    for _ in 1 2 3 4 5 6 7; do xdotool key Down; sleep 0.1; done
    xdotool key Return; sleep 1
  }
  shot() { # TITLE OUT: the dialog whose title starts so, alone; then closed
    local id; id=\$(xdotool search --sync --name \"^\$1\" | head -1)
    sleep 1; import -window \"\$id\" \"\$2\"
    # Over the main window: a click on its title gives it the keys.
    xdotool mousemove --window \"\$id\" 300 12 click 1; sleep 0.3
    xdotool key Escape; sleep 0.5
  }
  xdotool mousemove 40 91 click 1; sleep 0.3
  for _ in 1 2 3 4 5 6 7 8; do xdotool key Down; sleep 0.1; done
  history
  shot 'History of Русский' '$prefix-busy.png'
  xdotool mousemove 40 91 click 1; sleep 0.3
  xdotool key Home; sleep 0.3
  history
  shot 'History of Red Fortress' '$prefix-none.png'
  kill \$app; wait \$app" 2>&1 | grep -v XDG_RUNTIME_DIR || true
echo "wrote $prefix-{busy,none,plot}.png"
