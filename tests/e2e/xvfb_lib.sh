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
# No session bus unless the test starts one of its own (start_bus): a bus of
# the desktop that runs the tests must not see the test's windows, nor theirs.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-bus"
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
  local size=${1:-1024x768}
  if [[ -n "${BEXIL_XVFB_DISPLAY:-}" ]]; then
    Xvfb ":$BEXIL_XVFB_DISPLAY" -screen 0 "${size}x24" -nolisten tcp 2>/dev/null &
    pids+=($!)
    echo "$BEXIL_XVFB_DISPLAY" > "$tmp/display"
    until_ok 10 xdpyinfo_ok ":$BEXIL_XVFB_DISPLAY" || return 1
  else
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$tmp/display" 2>/dev/null &
    pids+=($!)
    until_ok 10 test -s "$tmp/display" || return 1
  fi
  export DISPLAY=":$(cat "$tmp/display")"
}
xdpyinfo_ok() { DISPLAY=$1 xdotool getdisplaygeometry >/dev/null 2>&1; }

# A session bus of the test's own: DBUS_SESSION_BUS_ADDRESS names it and the
# bus ends with the test.
start_bus() {
  # No service files: nothing starts by itself, so a test says which services run.
  cat > "$tmp/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file="$tmp/bus.conf" --nofork --print-address=3 3>"$tmp/bus" &
  pids+=($!)
  until_ok 10 test -s "$tmp/bus" || return 1
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$tmp/bus")
  export DBUS_SESSION_BUS_ADDRESS
}
