#!/usr/bin/env bash
# Installs what the build and the tests need (Debian 12), then configures and
# builds. Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(cmake g++ pkg-config ccache qt6-base-dev qt6-multimedia-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good libturbojpeg0-dev
  libgtest-dev libgmock-dev xvfb xauth xdotool imagemagick trayer
  fonts-wine fonts-liberation2 iproute2 libxcb1-dev xclip
  desktop-file-utils appstream dpkg-dev groff-base lintian chromium
  openbox dbus-daemon dbus-bin libglib2.0-bin dunst x11-utils
  libsqlite3-dev sqlite3 qt6-charts-dev libqt6opengl6-dev qt6-svg-dev
  vde2 nftables)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs)

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Run this script as root (for example: sudo $0), or install them with:" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

build() { # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}
