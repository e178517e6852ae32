#!/usr/bin/env bash
# The package on a clean Debian 12 that has nothing else: a minimal root made by debootstrap,
# the .deb installed there by apt (which fetches what it depends on from deb.debian.org), and
# the program run in it as a normal user: --version, --list against the lab on the host, and
# the window started offscreen and ended by SIGTERM. Root only, needs the network to Debian's
# archive, takes minutes; not part of the tests.
#   bench/clean_install.sh [BUILD_DIR [DEB]]   (default: build, and a package made by cpack)
set -euo pipefail
cd "$(dirname "$0")/.."
fixture=$PWD/tools/fixtures/sample.txt

fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

# The checks, run in a network namespace of their own where we may (so the lab's fixed ports
# meet no other lab or scanner); the chroot shares the host's network, and so the lab.
if [[ ${1:-} == --checks ]]; then
  root=$2 lab=$3 work=$4 version=$5
  user=(chroot --userspec=player:player "$root" env -i HOME=/home/player PATH=/usr/bin:/bin
    LANG=C.UTF-8 XDG_RUNTIME_DIR=/home/player/run)
  "$lab" --fixture "$fixture" --no-debug > "$work/lab.log" 2>&1 &
  pids=($!)
  # shellcheck disable=SC2317 # called by the trap
  stop() { kill "${pids[@]}" 2> /dev/null || true; wait 2> /dev/null || true; }
  trap stop EXIT
  trap 'exit 143' INT TERM
  for _ in $(seq 100); do grep -q "lab: ready" "$work/lab.log" && break; sleep 0.1; done
  grep -q "lab: ready" "$work/lab.log" || { cat "$work/lab.log"; fail "the lab did not start"; }

  got=$("${user[@]}" bexil-scanner --version)
  [[ $got == "Bexil Scanner $version" ]] || fail "--version printed: $got"
  ok "--version as the user player: $got"

  list=$("${user[@]}" bexil-scanner --list --master 127.0.0.1) || fail "--list: $list"
  wanted=$(grep -v '^#' "$fixture" | grep -c '^127\.')
  shown=$(grep -cE '(^|[^0-9.])127\.0\.0\.[0-9]+([^0-9.]|$)' <<< "$list" || true)
  ((shown == wanted)) || { echo "$list"; fail "--list showed $shown of the lab's $wanted servers"; }
  ok "--list --master 127.0.0.1 showed all $wanted servers of the lab"

  asked() { grep -c "master: <- ?G" "$work/lab.log" || true; }
  before=$(asked)
  "${user[@]}" QT_QPA_PLATFORM=offscreen bexil-scanner --master 127.0.0.1 > "$work/window.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  sleep 5
  kill -0 "$pid" 2>/dev/null || { cat "$work/window.log"; fail "the window ended by itself"; }
  (($(asked) > before)) || { cat "$work/window.log"; fail "the window asked the lab for no list"; }
  kill -TERM "$pid"
  rc=0
  wait "$pid" || rc=$?
  ((rc == 0)) || { cat "$work/window.log"; fail "the window exited $rc after SIGTERM"; }
  ok "the window (offscreen) asked the lab for the list, then exited 0 on SIGTERM"
  [[ -f $root/home/player/.config/BexilScanner/bs_conf.ini ]] \
    || fail "the window saved no bs_conf.ini in the user's folder"
  ok "it saved its settings in /home/player/.config/BexilScanner/bs_conf.ini"
  exit 0
fi

((EUID == 0)) || fail "run as root (debootstrap and chroot need it)"
build=$(realpath "${1:-build}")
lab=$build/tools/bexil-lab
[[ -x $lab ]] || fail "no $lab: build first"
export DEBIAN_FRONTEND=noninteractive
if ! command -v debootstrap > /dev/null; then
  apt-get install -y --no-install-recommends debootstrap > /dev/null \
    || { apt-get update -qq && apt-get install -y --no-install-recommends debootstrap > /dev/null; }
fi

work=$(mktemp -d /var/tmp/bexil-clean.XXXXXX)
root=$work/root
cleanup() {
  # Nothing of the host may stay mounted in the root when it is removed.
  if mountpoint -q "$root/proc" 2>/dev/null; then umount -l "$root/proc" || true; fi
  if grep -qF " $root/" /proc/mounts; then
    echo "still mounted under $root, left in place:" >&2
    grep -F " $root/" /proc/mounts >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 143' INT TERM

if [[ -n ${2:-} ]]; then
  deb=$(realpath "$2")
else
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" > "$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack"; }
  deb=$(ls "$work"/pkg/bexil-scanner_*.deb)
fi
version=$(dpkg-deb -f "$deb" Version)
start=$SECONDS

mirror=http://deb.debian.org/debian
debootstrap --variant=minbase bookworm "$root" "$mirror" > "$work/debootstrap.log" 2>&1 \
  || { tail -20 "$work/debootstrap.log"; fail "debootstrap"; }
ok "debootstrap --variant=minbase bookworm in $((SECONDS - start)) s"
# The host's libraries, which dpkg-shlibdeps asked for, may come from the point updates.
cat > "$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
t=$SECONDS
chroot "$root" apt-get update -qq > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get update"; }
chroot "$root" apt-get install -y --no-install-recommends "/tmp/$(basename "$deb")" \
  >> "$work/apt.log" 2>&1 || { tail -30 "$work/apt.log"; fail "apt-get install"; }
# shellcheck disable=SC2016 # dpkg-query, not the shell, fills in ${Status}
count=$(chroot "$root" dpkg-query -W -f='${Status}\n' | grep -c "install ok installed")
ok "apt-get install ./$(basename "$deb") in $((SECONDS - t)) s ($count packages in the root)"
# shellcheck disable=SC2016
chroot "$root" dpkg-query -W -f='${Status}' bexil-scanner | grep -q "install ok installed" \
  || fail "bexil-scanner is not installed"
chroot "$root" useradd --create-home --shell /bin/sh player
install -d -m 700 -o "$(chroot "$root" id -u player)" -g "$(chroot "$root" id -g player)" \
  "$root/home/player/run"

checks=("$0" --checks "$root" "$lab" "$work" "$version")
if unshare -n true 2> /dev/null; then
  unshare -n bash -c 'ip link set lo up && exec "$@"' _ "${checks[@]}"
else
  "${checks[@]}"
fi
ok "all checks passed on a clean Debian 12 in $((SECONDS - start)) s"
