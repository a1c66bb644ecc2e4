#!/usr/bin/env bash
# Builds the .deb from an existing build folder with cpack, installs it into a scratch root with
# dpkg --root (its own empty package database; dependencies are the host's), and checks what a
# user gets: the programs run, the menu entry and the AppStream file validate, the icons are in
# the hicolor theme, and the package names the libraries it needs.
#
# usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(readlink -f "${1:?usage: package_test.sh BUILD_DIR VERSION}")
version=${2:?usage: package_test.sh BUILD_DIR VERSION}
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = ostrel ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), expected $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for lib in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libgphoto2-6 libsqlite3-0 libssl3 \
           libturbojpeg0 libsystemd0; do
  grep -q "\b$lib\b" <<< "$depends" || fail "Depends lacks $lib"
done

# A root of its own with an empty package database, as on a fresh system.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root() { dpkg --root="$root" --log=/dev/null --force-depends --force-not-root "$@"; }
dpkg_root -i "$deb" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg could not install the package"; }
dpkg_root -s ostrel 2>/dev/null | grep -q '^Status: install ok installed' || fail "dpkg does not list ostrel as installed"

for program in ostrel ostrel-cli; do
  [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program missing"
  # Nothing may point back into the build tree.
  if readelf -d "$root/usr/bin/$program" | grep -Eq 'R(UN)?PATH'; then fail "$program carries an RPATH"; fi
  if ldd "$root/usr/bin/$program" | grep -q 'not found'; then fail "$program has unresolved libraries"; fi
done
shown=$("$root/usr/bin/ostrel-cli" --version) || fail "ostrel-cli --version failed"
[ "$shown" = "ostrel-cli $version" ] || fail "ostrel-cli --version printed '$shown'"
"$root/usr/bin/ostrel-cli" --help | grep -q 'ostrel-cli import' || fail "ostrel-cli --help"

desktop=$root/usr/share/applications/ostrel.desktop
metainfo=$root/usr/share/metainfo/org.halvorn.Ostrel.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q '<launchable type="desktop-id">ostrel.desktop</launchable>' "$metainfo" || fail "metainfo does not launch ostrel.desktop"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$root/usr/share/icons/hicolor/256x256/apps/$icon.png" ] || fail "256x256 icon '$icon' missing"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "scalable icon '$icon' missing"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "$root/usr/bin/${exec_line%% *}" ] || fail "the desktop entry runs '${exec_line}', which is not installed"

# Everything the package put down goes away with it.
dpkg_root -r ostrel > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg could not remove the package"; }
left=$({ find "$root/usr" -type f 2>/dev/null || true; } | wc -l)
[ "$left" -eq 0 ] || fail "$left files left after removal"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "the package installs, runs and validates"
