#!/usr/bin/env bash
# The installation as a package makes it: `cmake --install` of the build tree into a scratch prefix puts
# both programs, both desktop entries (valid) and the icons where they belong; the installed main
# program launches the installed helper, whose start loads its status icon without the missing-icon line.
#
#   installation.sh <build folder>
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'kill $main $monitor 2>/dev/null || true; rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
bin=$(find "$prefix" -type f -name OrvoKeyboard -perm -u+x | head -1)
helper=$(find "$prefix" -type f -name OrvoKeyboardHelper -perm -u+x | head -1)
[ "$bin" = "$prefix/bin/OrvoKeyboard" ] || fail "OrvoKeyboard is not in the binary folder: $bin"
[[ "$helper" == "$prefix"/libexec/orvokeyboard/OrvoKeyboardHelper ]] || fail "the helper is not in libexec: $helper"
for entry in org.orvokeyboard.OrvoKeyboard org.orvokeyboard.OrvoKeyboard.menubar; do
  file=$prefix/share/applications/$entry.desktop
  [ -f "$file" ] || fail "no desktop entry $entry"
  desktop-file-validate "$file" || fail "the desktop entry $entry is not valid"
done
grep -qx 'NoDisplay=true' "$prefix/share/applications/org.orvokeyboard.OrvoKeyboard.menubar.desktop" ||
  fail "the helper's desktop entry shows in menus"
! grep -q 'NoDisplay=true' "$prefix/share/applications/org.orvokeyboard.OrvoKeyboard.desktop" ||
  fail "the main program's desktop entry is hidden"
[ -f "$prefix/share/icons/hicolor/scalable/apps/org.orvokeyboard.OrvoKeyboard.svg" ] || fail "no application icon"
[ -f "$prefix/share/icons/hicolor/symbolic/apps/org.orvokeyboard.OrvoKeyboard.MenuBarIcon-symbolic.svg" ] ||
  fail "no status item icon"

# A home of its own; every service address refuses, so nothing leaves the machine.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/home/.local/share
export XDG_CACHE_HOME=$scratch/home/.cache XDG_DATA_DIRS=$prefix/share:/usr/share
mkdir -p "$HOME"
export ORVO_SERVICE_ORIGINS='{"OrvoAPIOrigin":"http://127.0.0.1:9","OrvoAPIEdgeOrigin":"http://127.0.0.1:9","OrvoAcceleratedAPIOrigin":"http://127.0.0.1:9","OrvoAcceleratedAPIEdgeOrigin":"http://127.0.0.1:9"}'
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
unset ORVO_UNIT_TEST
log=$scratch/programs.log
bus=$scratch/bus.log
dbus-monitor --session "type='method_call',member='Post'" >"$bus" 2>&1 &
monitor=$!
"$bin" >"$log" 2>&1 &
main=$!
launched=""
for _ in $(seq 1 600); do
  for pid in $(pgrep -u "$(id -u)" -f OrvoKeyboardHelper || true); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$helper" ] && launched=$pid
  done
  [ -n "$launched" ] && break
  sleep 0.1
done
[ -n "$launched" ] || fail "the installed main program did not launch the installed helper"
# The helper tells the main program that its store is ready in the turn that sets up its status item.
ready=""
for _ in $(seq 1 600); do
  kill -0 "$launched" 2>/dev/null || fail "the helper ended"
  grep -q 'statsChanged' "$bus" && ready=1 && break
  sleep 0.1
done
[ -n "$ready" ] || fail "the installed helper's store did not become ready"
sleep 0.5
kill -TERM "$main"
wait "$main" || fail "the main program did not end cleanly"
for _ in $(seq 1 100); do kill -0 "$launched" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$launched" 2>/dev/null || fail "the helper outlived the main program"
! grep -q "Failed to load MenuBarIcon" "$log" || fail "the helper's status icon is missing"
echo "1 passed, 0 failed"
