#!/usr/bin/env bash
# Each layer's include root must hold the folders it builds on and nothing
# above it: an include across the line fails to build. Every case compiles a
# one-line file against a target's root, so a folder linked by mistake shows.
set -u
compiler=$1 layers=$2
failures=0
# From stdin a quoted include also looks in the working folder: use an empty one.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
check() { # TARGET HEADER builds|fails
  local target=$1 header=$2 want=$3 got
  if printf '#include "%s"\n' "$header" |
    "$compiler" -std=c++20 -fsyntax-only -I "$layers/$target" -x c++ - 2>/dev/null; then
    got=builds
  else
    got=fails
  fi
  if [[ $got != "$want" ]]; then
    echo "FAIL: $target including $header $got, expected it to be $want"
    failures=$((failures + 1))
  fi
}
# Headers of plain C++, so a failure can only come from the root.
check bexil_session session/session.h builds
# The history stands on SQLite alone: no session, no list model, no Qt.
check bexil_history history/writer.h builds
check bexil_history history/read.h builds
check bexil_history session/session.h fails
check bexil_history serverlist/tserv.h fails
check bexil_session hub/scanner.h fails
check bexil_session hub/window.h fails
check bexil_session cli/watchrun.h fails
check bexil_hub session/session.h builds
check bexil_hub hub/window.h builds
check bexil_hub gui/windowmode.h fails
check bexil_hub cli/listmode.h fails
check bexil_gui gui/windowmode.h builds
check bexil_gui hub/window.h builds
check bexil_gui cli/listmode.h fails
check bexil_gui cli/watchrun.h fails
check bexil_cli session/session.h builds
check bexil_cli gui/windowmode.h fails
check bexil_cli hub/window.h fails
check bexil_entry session/session.h builds
check bexil_entry gui/windowmode.h fails
check bexil_entry cli/listmode.h fails
check bexil_finder finder/finder.h builds
check bexil_finder session/session.h fails
check bexil_finder hub/scanner.h fails
check bexil_master net/nettcp.h builds
check bexil_master session/session.h fails
exit $((failures > 0))
