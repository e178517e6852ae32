#!/usr/bin/env bash
# The Debian package made by cpack: its name, exactly the installed files, the
# libraries found by dpkg-shlibdeps and what the program loads at run time in
# Depends, nothing only the tests need; unpacked, it is an installed copy with this
# release's changelog; lintian, where installed, finds no error and no warning.
#   tests/install/package_test.sh BUILD_DIR VERSION
set -euo pipefail
here=$(dirname "$(realpath "$0")")
build=$(realpath "$1")
version=$2
source "$here/common.sh"
need cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog zcat

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" > "$tmp/cpack.log" 2>&1 \
  || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$tmp/pkg/bexil-scanner_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $(basename "$deb") among: $(ls "$tmp/pkg")"
[[ $(dpkg-deb -f "$deb" Package) == bexil-scanner ]] || fail "package $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "version $(dpkg-deb -f "$deb" Version)"

listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | LC_ALL=C sort)
diff -u "$here/installed_files.txt" <(echo "$listed") || fail "the package holds other files"

depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<< "$depends" | sed 's/(.*)//; s/ //g' | grep .)
for want in libqt6core6 libqt6gui6 libqt6widgets6 libqt6multimedia6 libturbojpeg0 libxcb1 \
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good fonts-wine fonts-dejavu-core; do
  grep -qx "$want" <<< "$names" || fail "Depends lacks $want: $depends"
done
for test_only in libgtest-dev libgmock-dev googletest xvfb xauth xdotool imagemagick trayer \
  desktop-file-utils appstream dpkg-dev cmake; do
  ! grep -qx "$test_only" <<< "$names" || fail "Depends names $test_only, which only the tests need"
done
! grep -q -- '-dev$' <<< "$names" || fail "Depends names a development package: $depends"
# Where the package lists are at hand, every name is one Debian knows.
if apt-cache show libc6 > /dev/null 2>&1; then
  # shellcheck disable=SC2086
  known=$(apt-cache show --no-all-versions $names 2> /dev/null | sed -n 's/^Package: //p' | sort -u)
  unknown=$(comm -23 <(sort -u <<< "$names") <(echo "$known"))
  [[ -z $unknown ]] || fail "Depends names packages Debian does not know: $unknown"
fi

# Unpacked as dpkg would, it keeps bs_conf.ini in the user's folder.
dpkg-deb -x "$deb" "$tmp/root"
[[ $("$tmp/root/usr/bin/bexil-scanner" --version) == "Bexil Scanner $version" ]] || fail "--version"
help=$(XDG_CONFIG_HOME=$tmp/cfg "$tmp/root/usr/bin/bexil-scanner" --help)
grep -qF "chat (section [User]): $tmp/cfg/BexilScanner/bs_conf.ini" <<< "$help" || fail "$help"
# The changelog names this release, on the day the metainfo gives it.
zcat "$tmp/root/usr/share/doc/bexil-scanner/changelog.gz" > "$tmp/changelog"
logged=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)
[[ $logged == "$version" ]] || fail "the changelog's last entry is $logged, not $version"
released=$(grep -o 'release version="[^"]*" date="[^"]*"' \
  "$tmp/root/usr/share/metainfo/org.bexil.BexilScanner.metainfo.xml" | sed 's/.*date="//; s/"//')
logged=$(date -u -d "$(dpkg-parsechangelog -l "$tmp/changelog" -S Date)" +%F)
[[ $logged == "$released" ]] || fail "the changelog dates $version $logged, the metainfo $released"

# Debian's own checker: no error and no warning; its notes may stay (the spelling of texts
# the program shows as they are).
if command -v lintian > /dev/null; then
  if ! lintian --pedantic --fail-on error,warning "$deb" > "$tmp/lintian.log" 2>&1; then
    grep -E '^[EW]: ' "$tmp/lintian.log" >&2 || cat "$tmp/lintian.log" >&2
    fail "lintian"
  fi
  grep -E '^[EW]: ' "$tmp/lintian.log" >&2 && fail "lintian"
fi
echo "package checks passed"
