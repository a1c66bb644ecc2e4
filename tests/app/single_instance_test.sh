#!/usr/bin/env bash
# Two real `ostrel` processes on a private session bus (a dbus-daemon of this test's own), the
# window offscreen, real settings in a scratch profile. What the running window took is read
# back through `ostrel-cli settings get`, from the settings file both programs share.
#
# usage: single_instance_test.sh OSTREL OSTREL_CLI
set -uo pipefail
ostrel=$(readlink -f "${1:?usage: single_instance_test.sh OSTREL OSTREL_CLI}")
cli=$(readlink -f "${2:?usage: single_instance_test.sh OSTREL OSTREL_CLI}")
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-instance.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -CONT "$pid" 2> /dev/null; kill "$pid" 2> /dev/null; done
  wait 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

bus_info=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || { echo "FAIL: no dbus-daemon" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<< "$bus_info")
pids+=("$(sed -n 2p <<< "$bus_info")")
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
mkdir -p "$work/runtime" "$work/first card/DCIM" "$work/второй card/DCIM" "$work/third"
chmod 700 "$work/runtime"

owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.halvorn.Ostrel 2> /dev/null
}
wait_for() {  # wait_for SECONDS COMMAND...: true once the command succeeds
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
owned() { [ "$(owner)" = "(true,)" ]; }
released() { [ "$(owner)" = "(false,)" ]; }
source_is() { [ "$("$cli" settings get LastDeviceId 2> /dev/null)" = "$1" ]; }
start_first() {  # start_first ARGS...: the running window, its pid in $first
  "$ostrel" "$@" > "$work/first.log" 2>&1 &
  first=$!
  pids+=("$first")
  wait_for 30 owned || fail "the first window never took the bus name"
}

# The first start takes its folder, given relative to its working folder, as the source.
cd "$work"
start_first "first card"
wait_for 10 source_is "$work/first card" || fail "the first start's folder is not the source"

# A second start hands over a file:// URI as the desktop passes it, then exits at once.
started=$SECONDS
timeout 20 "$ostrel" "file://$work/%D0%B2%D1%82%D0%BE%D1%80%D0%BE%D0%B9%20card" > "$work/second.log" 2>&1
status=$?
[ $status -eq 0 ] || { cat "$work/second.log" >&2; fail "the second start exited $status"; }
[ $((SECONDS - started)) -lt 10 ] || fail "the second start took $((SECONDS - started)) s"
wait_for 10 source_is "$work/второй card" || fail "the running window did not take the handed-over folder"
kill -0 "$first" 2> /dev/null || fail "the first window is gone"
"$cli" settings get ImportSourcePaths | grep -q "второй card" || fail "the handed-over folder is not listed"

# Without a folder the second start only raises the window; the source stays.
timeout 20 "$ostrel" > "$work/third.log" 2>&1 || fail "a second start without a folder exited $?"
sleep 0.5
source_is "$work/второй card" || fail "a start without a folder changed the source"

# A start that names no folder says so on standard error and still hands over (raises).
timeout 20 "$ostrel" "$work/no such folder" > "$work/fourth.log" 2>&1 || fail "a start naming a missing folder exited $?"
grep -q "no such folder" "$work/fourth.log" || fail "the missing folder was not named: $(cat "$work/fourth.log")"

# The window gone, its name goes with it, and the next start becomes the first.
kill "$first"; wait "$first" 2> /dev/null
wait_for 10 released || fail "the bus name outlived its window"
start_first "$work/third"
wait_for 10 source_is "$work/third" || fail "a start after the window closed did not take its folder"

# A window that hangs does not keep the next start from opening: after the wait, it opens alone.
kill -STOP "$first"
"$ostrel" "$work/first card" > "$work/alone.log" 2>&1 &
alone=$!
pids+=("$alone")
sleep 7
if kill -0 "$alone" 2> /dev/null; then
  [ -s "$work/alone.log" ] || fail "the start beside a hung window did not say why it opens alone"
else
  fail "the start beside a hung window ended: $(cat "$work/alone.log")"
fi
kill "$alone" 2> /dev/null
kill -CONT "$first"

# The help and the version need no window and no bus.
[ "$(env -u DBUS_SESSION_BUS_ADDRESS "$ostrel" --version)" = "ostrel $("$cli" --version | cut -d' ' -f2)" ] ||
  fail "ostrel --version"
env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=none "$ostrel" --help | grep -q 'ostrel \[' || fail "ostrel --help"
env -u DBUS_SESSION_BUS_ADDRESS "$ostrel" --frobnicate 2> /dev/null
[ $? -eq 2 ] || fail "an unknown option is not a usage error"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "one window per user; a second start hands over its folder"
