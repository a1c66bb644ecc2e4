#!/usr/bin/env bash
# Builds the .deb from an existing build folder with cpack, installs it into a scratch root with
# dpkg --root (its own empty package database; dependencies are the host's), and checks what a
# user gets: the programs run, the menu entry and the AppStream file validate, the icons are in
# the hicolor theme, the package names the libraries it needs, lintian finds nothing to report,
# the manual pages format cleanly and the bash completion completes.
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

# lintian as a distribution reviewer runs it: any error, warning or pedantic finding fails.
if ! command -v lintian > /dev/null; then
  fail "lintian is not installed (scripts/install-deps.sh installs it)"
else
  lintian --pedantic --tag-display-limit 0 "$deb" > "$work/lintian.log" 2>&1 || true
  sed -i '/^running with root privileges/d' "$work/lintian.log"
  if grep -Eq '^[EWP]: ' "$work/lintian.log"; then
    cat "$work/lintian.log" >&2
    fail "lintian reports findings"
  fi
fi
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

# The picture decoder is a private helper of the window, found from /usr/bin/ostrel's folder.
for program in bin/ostrel bin/ostrel-cli libexec/ostrel/ostrel-decoder; do
  [ -x "$root/usr/$program" ] || fail "/usr/$program missing"
  # Nothing may point back into the build tree.
  if readelf -d "$root/usr/$program" | grep -Eq 'R(UN)?PATH'; then fail "$program carries an RPATH"; fi
  if ldd "$root/usr/$program" | grep -q 'not found'; then fail "$program has unresolved libraries"; fi
done
shown=$("$root/usr/bin/ostrel-cli" --version) || fail "ostrel-cli --version failed"
[ "$shown" = "ostrel-cli $version" ] || fail "ostrel-cli --version printed '$shown'"
"$root/usr/bin/ostrel-cli" --help | grep -q 'ostrel-cli import' || fail "ostrel-cli --help"

for page in ostrel ostrel-cli; do
  manual=$root/usr/share/man/man1/$page.1.gz
  if [ ! -f "$manual" ]; then
    fail "manual page $page.1.gz missing"
    continue
  fi
  # man's own checks (groff warnings included) must be silent, and the page must say something.
  text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$manual" 2> "$work/man.log") || fail "man -l $page"
  [ ! -s "$work/man.log" ] || { cat "$work/man.log" >&2; fail "man -l $page warns"; }
  grep -q "$version" <<< "$text" || fail "manual page $page does not name version $version"
done
[ -f "$root/usr/share/doc/ostrel/copyright" ] || fail "copyright file missing"
[ -f "$root/usr/share/doc/ostrel/changelog.gz" ] || fail "changelog missing"

# The completion offers the commands, a command's options and the settings types.
completion=$root/usr/share/bash-completion/completions/ostrel-cli
if [ ! -f "$completion" ]; then
  fail "bash completion missing"
elif [ -f /usr/share/bash-completion/bash_completion ]; then
  complete_words() {
    bash --norc --noprofile -c '
      source /usr/share/bash-completion/bash_completion
      source "$1"; shift
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      _ostrel_cli ostrel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
      printf "%s\n" "${COMPREPLY[@]}"' complete "$completion" "$@"
  }
  [ "$(complete_words ostrel-cli im)" = import ] || fail "completion of 'ostrel-cli im'"
  complete_words ostrel-cli import --ex | grep -qx -- --exclude-imported || fail "completion of import options"
  [ "$(complete_words ostrel-cli settings set Key in)" = int32 ] || fail "completion of settings types"
  [ "$(complete_words ostrel-cli import --kinds raw,j)" = raw,jpeg ] || fail "completion of --kinds lists"
else
  fail "bash-completion is not installed (scripts/install-deps.sh installs it)"
fi

desktop=$root/usr/share/applications/org.halvorn.Ostrel.desktop
metainfo=$root/usr/share/metainfo/org.halvorn.Ostrel.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
# One id for the desktop entry and the AppStream component; one version everywhere.
grep -q '<id>org.halvorn.Ostrel</id>' "$metainfo" || fail "AppStream id"
grep -q '<launchable type="desktop-id">org.halvorn.Ostrel.desktop</launchable>' "$metainfo" || fail "metainfo does not launch org.halvorn.Ostrel.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "AppStream release is not $version"
[ "$("$root/usr/bin/ostrel" --version)" = "ostrel $version" ] || fail "ostrel --version"
"$root/usr/bin/ostrel" --help | grep -q 'ostrel \[' || fail "ostrel --help"
# Offered when a camera card is inserted, and handed what the desktop opens.
grep -Eq '^MimeType=(.*;)?x-content/image-dcf;' "$desktop" || fail "the desktop entry does not take x-content/image-dcf"
grep -Eq '^Exec=ostrel %U$' "$desktop" || fail "the desktop entry's Exec has no %U"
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
