#!/usr/bin/env bash
# The chat end to end on an X display of its own (Xvfb): two copies of the
# scanner with settings folders of their own, one the chat host and one its
# client (the second copy cannot bind the master sockets; its chat works all
# the same), and three of the lab's chat clients. Lines are typed with
# xdotool; what a window shows is read through the clipboard.
#   tests/chat_e2e/chat_xvfb.sh BUILD_DIR [SCREENSHOT.png]
# Exits 77 (skipped) when a tool is missing.
set -euo pipefail
build=$(realpath "$1")
shot=${2:-}
for tool in Xvfb xdotool xclip import convert; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

tmp=$(mktemp -d)
pids=()
cleanup() {
  [[ $BASHPID == "$$" ]] || return 0 # not from a subshell
  exec 7>&- 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$tmp"/lab.log "$tmp"/*/memo.txt; do [[ -f $f ]] && { echo "--- $f" >&2; cat "$f" >&2; }; done
  exit 1
}
until_ok() { # until_ok SECONDS COMMAND...
  local end=$((SECONDS + $1)); shift
  while ! "$@" 2>/dev/null; do ((SECONDS < end)) || return 1; sleep 0.1; done
}

# BEXIL_XVFB_DISPLAY=N takes display :N instead of the first free one.
if [[ -n "${BEXIL_XVFB_DISPLAY:-}" ]]; then
  Xvfb ":$BEXIL_XVFB_DISPLAY" -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
  pids+=($!)
  echo "$BEXIL_XVFB_DISPLAY" > "$tmp/display"
  until_ok 10 env DISPLAY=":$BEXIL_XVFB_DISPLAY" xdotool getdisplaygeometry || fail "Xvfb did not start"
else
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
  pids+=($!)
  until_ok 10 test -s "$tmp/display" || fail "Xvfb did not start"
fi
export DISPLAY=":$(cat "$tmp/display")"

# start NAME NICK SERVER X Y: a copy of the scanner with a folder of its own.
start() {
  local dir=$tmp/$1
  mkdir -p "$dir/xdg"
  printf '[User]\r\nName=%s\r\nIP=127.0.0.1\r\nPort=7777\r\nServer=%s\r\n' "$2" "$3" > "$dir/bs_conf.ini"
  XDG_CONFIG_HOME=$dir/xdg QT_QPA_PLATFORM=xcb \
    "$build/bexil-scanner" --master 127.0.0.1 --config-dir "$dir" > "$dir/out.log" 2>&1 &
  pids+=($!)
  eval "pid_$1=$!"
  local win
  win=$(timeout 15 xdotool search --sync --all --onlyvisible --pid $! --name 'Bexil|Tirvane') ||
    fail "no window for $1"
  win=${win%%$'\n'*}
  xdotool windowmove "$win" "$4" "$5"
  eval "win_$1=$win"
}
# The window's controls, by their places in the window.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.2; }
input() { click "$1" 200 314; }
say() { # say WIN TEXT: types a line and presses Enter
  input "$1"
  # A letter the keymap lacks is typed by remapping a spare key; a slow window
  # (the sanitizer build) reads the map after the next remap and loses it.
  xdotool type --delay 80 "$2"
  xdotool key Return
  sleep 0.3
}
# memo NAME: the chat log as the window shows it, one line each.
memo() {
  local win; eval "win=\$win_$1"
  click "$win" 200 250
  xdotool key ctrl+a ctrl+c
  sleep 0.2
  xclip -o -selection clipboard > "$tmp/$1/memo.txt" 2>/dev/null || : > "$tmp/$1/memo.txt"
  input "$win"
  cat "$tmp/$1/memo.txt"
}
stamp='\[[0-9]{2}:[0-9]{2}:[0-9]{2}\]  '
logged() { memo "$1" | grep -qE "^$2\$"; }
count_logged() { memo "$1" | grep -cE "^$2\$" || true; }
lab_has() { grep -qF -- "$1" "$tmp/lab.log"; }

# ---- a client with no host: the two lines without time stamps, Reconnect, no typing
start client Tarn 0 0 0
until_ok 10 logged client 'Ошибка: Не удалось подключиться к серверу чата\.' ||
  fail "no failure lines in the client"
lines=$(memo client)
[[ "$lines" == $'Ошибка: Не удалось подключиться к серверу чата.\nСервер сейчас не доступен, повторите позже.' ]] ||
  fail "the client's failure lines: $lines"
# Enter still sends what the box holds: nothing, since typing had no effect.
say "$win_client" "lost"
until_ok 5 logged client "${stamp}Tarn:  " || fail "typing reached a read-only input"

# ---- the host, the second copy: its line, and nobody to tell yet
start host $'\xC2\xE5\xF1\xF1\xE0' 1 640 0
until_ok 10 logged host "${stamp}Сервер создан\\." || fail "no host line"
say "$win_host" "anyone?"
until_ok 5 logged host 'Некому сказать' || fail "no 'nobody to tell'"
if command -v ss >/dev/null; then
  ss -Hunap 'sport = :22002' 2>/dev/null | grep -q "pid=$pid_client," || fail "the first copy holds no probe socket"
  ! ss -Hunap 'sport = :22002' 2>/dev/null | grep -q "pid=$pid_host," || fail "the second copy bound the master sockets"
fi

# ---- Reconnect in the client: connected, and the input writable again
click "$win_client" 549 336
until_ok 10 logged client "${stamp}Подключение к серверу\\." || fail "Reconnect did not connect"
until_ok 5 logged host "${stamp}Подключился клиент\\." || fail "the host saw no client"
say "$win_client" "back"
until_ok 5 logged host "${stamp}Tarn:  back" || fail "the input stayed read-only after the reconnect"

# ---- the lab's clients join: every connect asks every nick, the list goes out complete
mkfifo "$tmp/lab.in"
"$build/tools/bexil-lab" --no-master --no-games --no-debug --chat-clients 'Kesh,Орм,Ясна' --chat-stagger 700 \
  < "$tmp/lab.in" > "$tmp/lab.log" 2>&1 &
pids+=($!)
exec 7>"$tmp/lab.in"
lab() { echo "$*" >&7; sleep 0.1; }
list='2\xC2\xE5\xF1\xF1\xE0\x98Tarn\x98Kesh\x98\xCE\xF0\xEC\x98\xDF\xF1\xED\xE0\x98'
for n in 1 2 3; do
  until_ok 10 lab_has "chat client $n got: $list" || fail "client $n got no complete list"
done
[[ $(grep -c "chat client 1 got: 1$" "$tmp/lab.log") -ge 3 ]] || fail "not asked again after each connect"

# ---- a line typed in the client reaches the host and the others, not back, in Windows-1251
say "$win_client" "Привет, Kesh"
line='Tarn:  \xCF\xF0\xE8\xE2\xE5\xF2, Kesh'
for n in 1 2 3; do
  until_ok 5 lab_has "chat client $n got: 0[" || fail "no line at client $n"
  until_ok 5 grep -qE "chat client $n got: 0\\[[0-9:]{8}\\]  ${line//\\/\\\\}\$" "$tmp/lab.log" ||
    fail "client $n did not get the line byte for byte"
done
until_ok 5 logged host "${stamp}Tarn:  Привет, Kesh" || fail "the host did not log the relayed line"
[[ $(count_logged client "${stamp}Tarn:  Привет, Kesh") == 1 ]] || fail "the line came back to its sender"

# ---- a Cyrillic line from a lab client shows in the scanner as the right letters
lab say 2 "Ёж и №5 у ворот"
until_ok 5 logged client "${stamp}Орм:  Ёж и №5 у ворот" || fail "the client does not show the line"
until_ok 5 lab_has 'chat client 3 got: 0[' || fail "client 3 did not get it"
! grep -q 'chat client 2 got: 0\[.*Орм\|chat client 2 got: 0\[.*\\xCE\\xF0\\xEC:' "$tmp/lab.log" ||
  fail "the line came back to client 2"

# ---- two lines in one segment from a lab client are two lines in each window
lab raw 1 '0[12:00:00]  Kesh:  first of two0[12:00:01]  Kesh:  second of two'
for w in client host; do
  until_ok 5 logged "$w" '\[12:00:01\]  Kesh:  second of two' || fail "$w: no second line of its own"
  logged "$w" '\[12:00:00\]  Kesh:  first of two' || fail "$w: the first line of the segment"
done

# ---- a flood of messages without a type: one error box at most, later clients still served
boxes_max=0
for i in $(seq 12); do
  lab raw 1 "x stray $i"
  lab say 3 "mark $i"
  until_ok 3 grep -q "chat client 2 got: 0.*Ясна\|chat client 2 got: 0.*\\\\xDF\\\\xF1\\\\xED\\\\xE0:  mark $i\$" "$tmp/lab.log" ||
    fail "client 2, after the stray one, missed mark $i"
  boxes=$(xdotool search --onlyvisible --name '^Bexil Scanner$' 2>/dev/null | wc -l)
  ((boxes > boxes_max)) && boxes_max=$boxes
  sleep 0.2
done
((boxes_max == 1)) || fail "error boxes open at once: $boxes_max"
box=$(xdotool search --onlyvisible --name '^Bexil Scanner$' | head -1)
xdotool key --window "$box" Return 2>/dev/null || true

# ---- a client leaves: its line, every nick asked again, the list without it
lab close 1
until_ok 5 logged host "${stamp}Клиент отключился\\." || fail "no disconnect line"
list2='2\xC2\xE5\xF1\xF1\xE0\x98Tarn\x98\xCE\xF0\xEC\x98\xDF\xF1\xED\xE0\x98'
until_ok 10 lab_has "chat client 2 got: $list2" || fail "no list without the one who left"

# ---- the client's user list: the host's at sign first, then the clients' C
sleep 0.5
import -window "$win_client" "$tmp/client.png"
[[ -n "$shot" ]] && cp "$tmp/client.png" "$shot"
# Rows of the icon column that hold the icons' blue, grouped into icons.
convert "$tmp/client.png" -crop 24x240+496+82 +repage txt:- |
  awk -F'[,:() ]+' '/^[0-9]/ { if ($3 < 40 && $4 > 30 && $4 < 80 && $5 > 110 && $5 < 160) print $2, $1 }' |
  sort -n | awk '
    { if (NR == 1 || $1 > last + 1) { n++; top[n] = $1 } sig[n] = sig[n] " " ($1 - top[n]) ":" $2; last = $1 }
    END { printf "%d\n", n; for (i = 1; i <= n; i++) print sig[i] }' > "$tmp/icons.txt"
icons=$(head -1 "$tmp/icons.txt")
((icons == 4)) || fail "icons in the user list: $icons (want 4)"
[[ "$(sed -n 2p "$tmp/icons.txt")" != "$(sed -n 3p "$tmp/icons.txt")" ]] || fail "the host's icon is a client's"
[[ "$(sed -n 3p "$tmp/icons.txt")" == "$(sed -n 4p "$tmp/icons.txt")" ]] || fail "two clients' icons differ"
echo "chat end to end: passed"
