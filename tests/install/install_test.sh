#!/usr/bin/env bash
# An install into a temporary prefix: exactly the expected files, a menu entry,
# metainfo and manual page that their validators pass, and the installed
# program, started from the entry's Exec line, listing the lab's servers and
# keeping its chat settings in the user's folder across a restart while the
# prefix is read-only to it. A copy unpacked into a writable folder keeps the
# same bytes beside itself; one in a read-only folder uses the user's folder.
#   tests/install/install_test.sh BUILD_DIR VERSION
set -euo pipefail
here=$(dirname "$(realpath "$0")")
build=$(realpath "$1")
version=$2
source "$here/common.sh"
need cmake desktop-file-validate appstreamcli groff setpriv zcat

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" > "$tmp/install.log" || fail "cmake --install"
diff -u "$here/installed_files.txt" <(files_under "$prefix") || fail "the installed files differ"

id=org.bexil.BexilScanner
entry=$prefix/share/applications/$id.desktop
desktop-file-validate "$entry" > "$tmp/v.log" 2>&1 || { cat "$tmp/v.log"; fail "desktop entry"; }
# Hints are advice (Game and Network are both main categories, as wanted).
! grep -v ': hint: ' "$tmp/v.log" || fail "desktop-file-validate complained"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" \
  || fail "appstreamcli validate"
zcat "$prefix/share/man/man1/bexil-scanner.1.gz" | groff -man -ww -z 2> "$tmp/man.log"
[[ ! -s $tmp/man.log ]] || { cat "$tmp/man.log"; fail "the manual page has warnings"; }
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/$id.metainfo.xml" \
  || fail "the metainfo names another release than $version"
grep -qx "Icon=$id" "$entry" || fail "the entry's icon is not $id"

# The player's account: the prefix belongs to root and is read-only to it.
home=$tmp/home
mkdir -p "$home/run" && chmod 700 "$home/run"
as_player=()
if ((EUID == 0)); then
  chown -R 65534:65534 "$home"
  as_player=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  chmod -R a-w "$prefix"
fi
user_ini=$home/config/BexilScanner/bs_conf.ini
# A command run with the player's folders and no display; each part execs the
# next, so the program keeps the pid that is signalled.
player=("${as_player[@]}" env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home"
  XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
  QT_QPA_PLATFORM=offscreen)

exec_line=$(sed -n 's/^Exec=//p' "$entry")
[[ $exec_line == bexil-scanner ]] || fail "Exec=$exec_line"
installed=("${player[@]}" PATH="$prefix/bin:$PATH" $exec_line)

[[ $("${installed[@]}" --version) == "Bexil Scanner $version" ]] || fail "--version: $("${installed[@]}" --version)"
help=$("${installed[@]}" --help)
grep -qF "chat (section [User]): $user_ini" <<< "$help" || fail "--help: $help"
grep -qF "everything else:       $home/config/BexilScanner/BexilScanner.conf" <<< "$help" \
  || fail "--help: $help"

# Root too: an installed copy never writes beside itself, writable or not.
grep -qF "chat (section [User]): $tmp/own/BexilScanner/bs_conf.ini" \
  <<< "$(XDG_CONFIG_HOME=$tmp/own "$prefix/bin/bexil-scanner" --help)" \
  || fail "the installed copy run by $(id -un) keeps bs_conf.ini elsewhere"

cat > "$tmp/servers.txt" <<'SERVERS'
127.0.0.2 | Kesh Hollow | vashra | 0 | 2 | 8 | 10
127.0.0.3 | Vorn Ridge  | ulma   | 3 | 1 | 8 | 20
SERVERS
"$build/tools/bexil-lab" --fixture "$tmp/servers.txt" --no-debug > "$tmp/lab.log" 2>&1 &
pids+=($!)
until_ok 10 grep -q "lab: ready" "$tmp/lab.log" || fail "the lab did not start"

list=$("${installed[@]}" --list --master 127.0.0.1 --sort hostname)
for host in "Kesh Hollow" "Vorn Ridge"; do
  grep -q "$host" <<< "$list" || fail "--list lacks $host: $list"
done

asked() { (($(grep -c "master: <- ?G" "$tmp/lab.log") >= $1)); }
requests=$(grep -c "master: <- ?G" "$tmp/lab.log")
# run_window COMMAND...: the window until it has asked for the list, then SIGTERM as a desktop does.
run_window() {
  "$@" --master 127.0.0.1 >> "$tmp/scanner.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  requests=$((requests + 1))
  until_ok 20 asked "$requests" || { cat "$tmp/scanner.log"; fail "no list asked by $*"; }
  kill -TERM "$pid"
  # A box nobody answers (a failed save) would hold it open: not for long.
  local rc=0
  until_ok 10 eval '! kill -0 '"$pid" || kill -KILL "$pid"
  wait "$pid" || rc=$?
  ((rc == 0)) || { cat "$tmp/scanner.log"; fail "$* exited $rc after SIGTERM"; }
}

run_window "${installed[@]}"
[[ -f $user_ini ]] || fail "the installed copy saved no $user_ini"
[[ ! -e $prefix/bin/bs_conf.ini ]] || fail "the installed copy wrote into its bin folder"
grep -q "^Name=User" "$user_ini" || fail "no first nick in $user_ini"
# What the player set in the Setup dialog must come back at the next start.
sed -i -e 's/^Name=.*/Name=Vey Ashkar\r/' -e 's/^Port=.*/Port=7790\r/' "$user_ini"
cp "$user_ini" "$tmp/set.ini"
run_window "${installed[@]}"
cmp "$tmp/set.ini" "$user_ini" || fail "the restart did not keep the settings: $(cat "$user_ini")"

# Unpacked into a folder of its own it keeps the same file beside itself.
mkdir "$tmp/unpacked"
cp "$prefix/bin/bexil-scanner" "$tmp/unpacked/"
cp "$user_ini" "$tmp/unpacked/bs_conf.ini"
((EUID == 0)) && chown -R 65534:65534 "$tmp/unpacked"
run_window "${player[@]}" "$tmp/unpacked/bexil-scanner"
cmp "$user_ini" "$tmp/unpacked/bs_conf.ini" || fail "the unpacked copy saved other bytes"

# Unpacked into a folder it cannot write: the user's folder, read at start-up.
mkdir "$tmp/readonly"
cp "$prefix/bin/bexil-scanner" "$tmp/readonly/"
chmod 555 "$tmp/readonly"
sed -i 's/^Port=.*/Port=7791\r/' "$user_ini"
cp "$user_ini" "$tmp/set.ini"
run_window "${player[@]}" "$tmp/readonly/bexil-scanner"
[[ ! -e $tmp/readonly/bs_conf.ini ]] || fail "a file appeared in the read-only folder"
cmp "$tmp/set.ini" "$user_ini" || fail "the read-only copy lost the settings: $(cat "$user_ini")"
echo "install checks passed"
