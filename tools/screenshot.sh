#!/usr/bin/env bash
# Takes a screenshot of the scanner against the lab's sample servers under Xvfb.
#   tools/screenshot.sh OUT.png [list|about] [BUILD_DIR]
# "list" (default) shows the list with coloured host names; "about" opens the
# About dialog first. Runs in a network namespace of its own when it can, so a
# scanner or lab already running on this machine does not get in the way.
set -euo pipefail
out=$(realpath -m "$1"); what=${2:-list}; build=$(realpath "${3:-build}")
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z "${BEXIL_SHOT_INNER:-}" ]] && unshare -n true 2>/dev/null; then
  exec unshare -n env BEXIL_SHOT_INNER=1 "$0" "$out" "$what" "$build"
fi
[[ -n "${BEXIL_SHOT_INNER:-}" ]] && ip link set lo up
tmp=$(mktemp -d)
"$build/tools/bexil-lab" --fixture "$root/tools/fixtures/sample.txt" --no-debug > "$tmp/lab.log" 2>&1 &
lab=$!
trap 'kill $lab 2>/dev/null; wait $lab 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do grep -q "lab: ready" "$tmp/lab.log" && break; sleep 0.05; done
mkdir -p "$tmp/BexilScanner"
printf '[General]\nColors=1\n' > "$tmp/BexilScanner/BexilScanner.conf"
XDG_CONFIG_HOME=$tmp xvfb-run -a -s "-screen 0 800x600x24" bash -c "
  '$build/bexil-scanner' --master 127.0.0.1 --config-dir '$tmp' & app=\$!
  sleep 3
  if [[ '$what' == about ]]; then xdotool mousemove 524 30 click 1; sleep 1; fi
  import -window root '$out'
  kill \$app; wait \$app" 2>&1 | grep -v XDG_RUNTIME_DIR || true
echo "wrote $out"
