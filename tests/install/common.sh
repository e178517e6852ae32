# Shared by the install and package checks: a temporary folder, the processes
# started (all ended on exit), and waiting.
tmp=$(mktemp -d)
chmod 755 "$tmp" # the copy run as another user must reach the prefix
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  chmod -R u+w "$tmp" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# until_ok SECONDS COMMAND...: true once the command succeeds, false when time is up.
until_ok() {
  local end=$((SECONDS + $1)); shift
  while ! "$@" 2>/dev/null; do ((SECONDS < end)) || return 1; sleep 0.1; done
}
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
  done
}
# The files under a folder, one a line, sorted, relative to it.
files_under() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort); }
