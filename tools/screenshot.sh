#!/usr/bin/env bash
# Takes a screenshot of the scanner against the lab's sample servers under Xvfb.
#   tools/screenshot.sh OUT.png [list|about|setup|menu|find|window] [BUILD_DIR]
# "list" (default) shows the list with coloured host names; "about" opens the
# About dialog first; "setup" opens the Setup dialog and writes one picture of
# it per page, OUT-fight.png, OUT-filter.png, OUT-other.png and OUT-chat.png;
# "menu" opens the list's menu on the first server, which is watched;
# "find" starts with two favourites listed first and empty servers hidden
# (OUT-filters.png), then types a Cyrillic word over the list (OUT-search.png).
# "window" runs openbox on a 1280 x 900 screen with more servers and takes the
# window at its default size (OUT-default.png), maximised (OUT-maximised.png)
# and at the scale factors 1.5 and 2 (OUT-scale1.5.png, OUT-scale2.png); each
# also with its list's last rows (OUT-default-end.png and so on).
# BEXIL_SHOT_DISPLAY=N takes display :N instead of the first free one.
# Runs in a network namespace of its own when it can, so a scanner or lab
# already running on this machine does not get in the way.
set -euo pipefail
out=$(realpath -m "$1"); what=${2:-list}; build=$(realpath "${3:-build}")
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z "${BEXIL_SHOT_INNER:-}" ]] && unshare -n true 2>/dev/null; then
  exec unshare -n env BEXIL_SHOT_INNER=1 "$0" "$out" "$what" "$build"
fi
[[ -n "${BEXIL_SHOT_INNER:-}" ]] && ip link set lo up
tmp=$(mktemp -d)
fixture=sample; [[ "$what" == window ]] && fixture=window
"$build/tools/bexil-lab" --fixture "$root/tools/fixtures/$fixture.txt" --no-debug > "$tmp/lab.log" 2>&1 &
lab=$!
trap 'kill $lab 2>/dev/null; wait $lab 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do grep -q "lab: ready" "$tmp/lab.log" && break; sleep 0.05; done
mkdir -p "$tmp/BexilScanner"
printf '[General]\nColors=1\n' > "$tmp/BexilScanner/BexilScanner.conf"
screen=800x600
# The chat asks a port of loopback where no one listens: no box over the window.
printf '[User]\r\nIP=127.0.0.1\r\nPort=7777\r\n' > "$tmp/bs_conf.ini"
if [[ "$what" == setup ]]; then
  # Something on every page; the dialog stands at 588, 265, 376 x 283.
  printf 'Zelk%%20Path=/opt/zelk/zelk.exe\nCommand%%20Line=+game vashra\nZelk%%20Logs=/srv/www/\n'`
    `'Refresh%%20Rate=120\nFilter%%20params=5\nAllow%%20invite=1\nMaster%%20server=127.0.0.1\n' >> "$tmp/BexilScanner/BexilScanner.conf"
  printf '[User]\r\nName=Vey\r\nIP=127.0.0.1\r\nPort=7777\r\n' > "$tmp/bs_conf.ini"
  screen=1024x768
fi
[[ "$what" == menu ]] && printf 'Watched%%20servers=127.0.0.2\n' >> "$tmp/BexilScanner/BexilScanner.conf"
[[ "$what" == find ]] && printf 'Favourite%%20servers=127.0.0.9 127.0.0.21\nFavourites%%20first=1\n'`
  `'Hide%%20empty=1\n' >> "$tmp/BexilScanner/BexilScanner.conf"
[[ "$what" == window ]] && screen=1280x900
base=${out%.png}
display=(-a); [[ -n "${BEXIL_SHOT_DISPLAY:-}" ]] && display=(-n "$BEXIL_SHOT_DISPLAY")
XDG_CONFIG_HOME=$tmp xvfb-run "${display[@]}" -s "-screen 0 ${screen}x24" bash -c "
  if [[ '$what' == window ]]; then
    openbox & wm=\$!; sleep 1
    conf='$tmp/BexilScanner/BexilScanner.conf'
    shot() { # NAME SCALE: the window, then its list's last rows (NAME-end.png)
      QT_SCALE_FACTOR=\$2 '$build/bexil-scanner' --master 127.0.0.1 --config-dir '$tmp' & local app=\$!
      sleep 4; import -window root '$base'-\$1.png
      local win=\$(xdotool search --name Tirvane | head -1)
      xdotool mousemove --window \$win \$(awk \"BEGIN { print int(40 * \$2), int(90 * \$2) }\") click 1
      sleep 0.3; xdotool key End; sleep 0.5
      import -window root '$base'-\$1-end.png
      kill \$app; wait \$app
    }
    shot default 1
    shot scale1.5 1.5
    shot scale2 2
    # A start with the state a close kept maximised comes back maximised.
    grep -v '^Window' \$conf > \$conf.new; mv \$conf.new \$conf
    printf 'Window%%20maximized=1\\n' >> \$conf
    shot maximised 1
    kill \$wm; exit 0
  fi
  '$build/bexil-scanner' --master 127.0.0.1 --config-dir '$tmp' & app=\$!
  sleep 3
  if [[ '$what' == about ]]; then xdotool mousemove 524 30 click 1; sleep 1; fi
  if [[ '$what' == menu ]]; then xdotool mousemove 40 91 click 3; sleep 1; fi
  if [[ '$what' == setup ]]; then
    xdotool mousemove 428 30 click 1; sleep 1
    for page in 612:fight 661:filter 711:other 761:chat; do
      xdotool mousemove \${page%%:*} 276 click 1; sleep 0.5
      import -window root -crop 376x283+588+265 '$base'-\${page#*:}.png
    done
  elif [[ '$what' == find ]]; then
    import -window root '$base'-filters.png
    xdotool mousemove 40 91 click 1; sleep 0.5
    xdotool type --delay 80 'клан'; sleep 1
    import -window root '$base'-search.png
  else
    import -window root '$out'
  fi
  kill \$app; wait \$app" 2>&1 | grep -v XDG_RUNTIME_DIR || true
if [[ "$what" == setup ]]; then echo "wrote $base-{fight,filter,other,chat}.png"
elif [[ "$what" == find ]]; then echo "wrote $base-{filters,search}.png"
elif [[ "$what" == window ]]; then echo "wrote $base-{default,maximised,scale1.5,scale2}.png"
else echo "wrote $out"; fi
