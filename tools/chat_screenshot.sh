#!/usr/bin/env bash
# A screenshot of the scanner's chat in client mode under Xvfb: the scanner
# joins the lab's chat host, which greets it, asks its nick and lists its
# users; a line typed with xdotool shows as the local echo.
#   tools/chat_screenshot.sh OUT.png [BUILD_DIR]
# Runs in a network namespace of its own when it can.
set -euo pipefail
out=$(realpath -m "$1"); build=$(realpath "${2:-build}")
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z "${BEXIL_SHOT_INNER:-}" ]] && unshare -n true 2>/dev/null; then
  exec unshare -n env BEXIL_SHOT_INNER=1 "$0" "$out" "$build"
fi
[[ -n "${BEXIL_SHOT_INNER:-}" ]] && ip link set lo up
tmp=$(mktemp -d)
"$build/tools/bexil-lab" --fixture "$root/tools/fixtures/sample.txt" --no-debug --chat-host \
  > "$tmp/lab.log" 2>&1 &
lab=$!
trap 'kill $lab 2>/dev/null; wait $lab 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do grep -q "lab: ready" "$tmp/lab.log" && break; sleep 0.05; done
mkdir -p "$tmp/BexilScanner"
printf '[General]\nColors=1\n' > "$tmp/BexilScanner/BexilScanner.conf"
printf '[User]\r\nName=Tarn\r\nIP=127.0.0.1\r\nPort=7777\r\nServer=0\r\n' > "$tmp/bs_conf.ini"
XDG_CONFIG_HOME=$tmp xvfb-run -a -s "-screen 0 800x600x24" bash -c "
  '$build/bexil-scanner' --master 127.0.0.1 --config-dir '$tmp' & app=\$!
  sleep 3
  xdotool mousemove 200 314 click 1
  xdotool type --delay 40 'Привет, Весса! Кто на Кеш?'
  xdotool key Return
  sleep 1
  import -window root '$out'
  kill \$app; wait \$app" 2>&1 | grep -v XDG_RUNTIME_DIR || true
grep -q 'chat host: #1 sent: 1Tarn' "$tmp/lab.log" || echo "note: the lab's host got no nick" >&2
echo "wrote $out"
