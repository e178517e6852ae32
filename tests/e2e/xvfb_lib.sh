# Shared by the tests that drive the real window on an X display of their own:
#   source "$(dirname "$0")/xvfb_lib.sh"; need_tools Xvfb xdotool; start_xvfb || fail ...
# It gives a folder of the test's own ($tmp), ends every process in $pids and
# removes the folder at exit, and waits with until_ok.

# Exits 77 (skipped) when one of the tools is missing.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
}

tmp=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# until_ok SECONDS COMMAND...: true once the command succeeds, false when time is up.
until_ok() {
  local end=$((SECONDS + $1)); shift
  while ! "$@" 2>/dev/null; do ((SECONDS < end)) || return 1; sleep 0.05; done
}

# An X server of the test's own, large enough for the window and its dialogs.
# BEXIL_XVFB_DISPLAY=N takes display :N instead of the first free one.
start_xvfb() {
  if [[ -n ${BEXIL_XVFB_DISPLAY:-} ]]; then
    Xvfb ":$BEXIL_XVFB_DISPLAY" -screen 0 1024x768x24 -nolisten tcp 2>/dev/null &
    pids+=($!)
    export DISPLAY=":$BEXIL_XVFB_DISPLAY"
    until_ok 10 xdpyinfo_ok || return 1
    return 0
  fi
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
  pids+=($!)
  until_ok 10 test -s "$tmp/display" || return 1
  export DISPLAY=":$(cat "$tmp/display")"
}
# The server answers on $DISPLAY.
xdpyinfo_ok() { xdotool getdisplaygeometry >/dev/null 2>&1; }
