#!/usr/bin/env bash
# The installation as a package makes it, under a prefix other than the one the tree was configured
# with: `cmake --install --prefix` straight into a scratch prefix, and into a staging folder through
# DESTDIR. Each puts both programs, both desktop entries (valid, each Exec naming an installed program
# under the prefix used) and the icons where they belong; the installed main program launches the
# installed helper, whose start loads its status icon without the missing-icon line; and the installed
# helper, alone, opens the installed main program on its dashboard from its status menu.
#
#   installation.sh <build folder> <status menu panel program>
set -euo pipefail
build=$1
panel_program=$2
scratch=$(mktemp -d)
main="" monitor="" panel="" helper_run=""
trap 'kill $main $monitor $panel $helper_run 2>/dev/null || true; rm -rf "$scratch"' EXIT
fail() { echo "FAIL ($row): $*" >&2; exit 1; }
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")

# A home of its own; every service address refuses, so nothing leaves the machine.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/home/.local/share
export XDG_CACHE_HOME=$scratch/home/.cache
mkdir -p "$HOME"
export ORVO_SERVICE_ORIGINS='{"OrvoAPIOrigin":"http://127.0.0.1:9","OrvoAPIEdgeOrigin":"http://127.0.0.1:9","OrvoAcceleratedAPIOrigin":"http://127.0.0.1:9","OrvoAcceleratedAPIEdgeOrigin":"http://127.0.0.1:9"}'
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
unset ORVO_UNIT_TEST

# The pid of a process of this user that runs `executable`, once one does (for at most a minute).
process_of() {
  for _ in $(seq 1 600); do
    for pid in $(pgrep -u "$(id -u)" -f "$(basename "$1")" || true); do
      [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$1" ] && echo "$pid" && return 0
    done
    sleep 0.1
  done
  return 1
}
# Whether process `pid` shows a window named `title` on the display.
shows_window() {
  local window
  for window in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    xprop -id "$window" _NET_WM_PID 2>/dev/null | grep -qx "_NET_WM_PID(CARDINAL) = $1" || continue
    xprop -id "$window" WM_NAME 2>/dev/null | grep -qF "= \"$2\"" || continue
    xwininfo -id "$window" | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}
# Waits until the process has ended (for at most ten seconds).
ended() {
  for _ in $(seq 1 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

# check <prefix the entries name> <folder the files are in>
check() {
  local prefix=$1 root=$2 stage=${3:-}
  [ "$prefix" != "$configured" ] || fail "the prefix is the configured one"
  local bin helper
  bin=$(find "$root" -type f -name OrvoKeyboard -perm -u+x | head -1)
  helper=$(find "$root" -type f -name OrvoKeyboardHelper -perm -u+x | head -1)
  [ "$bin" = "$root/bin/OrvoKeyboard" ] || fail "OrvoKeyboard is not in the binary folder: $bin"
  [ "$helper" = "$root/libexec/orvokeyboard/OrvoKeyboardHelper" ] || fail "the helper is not in libexec: $helper"
  for entry in org.orvokeyboard.OrvoKeyboard org.orvokeyboard.OrvoKeyboard.menubar; do
    file=$root/share/applications/$entry.desktop
    [ -f "$file" ] || fail "no desktop entry $entry"
    desktop-file-validate "$file" || fail "the desktop entry $entry is not valid"
    exec=$(sed -n 's/^Exec=//p' "$file")
    case $entry in
      *.menubar) [ "$exec" = "$prefix/libexec/orvokeyboard/OrvoKeyboardHelper" ] ||
                   fail "the helper's entry runs $exec" ;;
      *) [ "$exec" = "$prefix/bin/OrvoKeyboard" ] || fail "the main program's entry runs $exec" ;;
    esac
    [ -x "$stage$exec" ] || fail "the entry $entry runs $exec, which is not installed"
  done
  grep -qx 'NoDisplay=true' "$root/share/applications/org.orvokeyboard.OrvoKeyboard.menubar.desktop" ||
    fail "the helper's desktop entry shows in menus"
  ! grep -q 'NoDisplay=true' "$root/share/applications/org.orvokeyboard.OrvoKeyboard.desktop" ||
    fail "the main program's desktop entry is hidden"
  [ -f "$root/share/icons/hicolor/scalable/apps/org.orvokeyboard.OrvoKeyboard.svg" ] || fail "no application icon"
  [ -f "$root/share/icons/hicolor/symbolic/apps/org.orvokeyboard.OrvoKeyboard.MenuBarIcon-symbolic.svg" ] ||
    fail "no status item icon"

  export XDG_DATA_DIRS=$root/share:/usr/share
  local log=$scratch/$row.log bus=$scratch/$row.bus.log launched
  dbus-monitor --session "type='method_call',member='Post'" >"$bus" 2>&1 &
  monitor=$!
  "$bin" >"$log" 2>&1 &
  main=$!
  launched=$(process_of "$helper") || fail "the installed main program did not launch the installed helper"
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
  main=""
  kill "$monitor"
  monitor=""
  ended "$launched" || fail "the helper outlived the main program"
  ! grep -q "Failed to load MenuBarIcon" "$log" || fail "the helper's status icon is missing"

  # The installed helper alone, on the harness's display: its status menu's Dashboard starts the
  # installed main program, which takes the command the helper left for it and shows its window.
  echo Dashboard | "$panel_program" >"$scratch/$row.panel" 2>&1 &
  panel=$!
  QT_QPA_PLATFORM=xcb "$helper" >>"$log" 2>&1 &
  helper_run=$!
  opened=$(process_of "$bin") || fail "the installed helper did not open the installed main program"
  grep -qx 'clicked Dashboard' "$scratch/$row.panel" ||
    fail "the status menu was not clicked: $(cat "$scratch/$row.panel")"
  shown=""
  for _ in $(seq 1 600); do
    if ! grep -rqs 'PendingMainAppLaunchCommand' "$XDG_CONFIG_HOME" && shows_window "$opened" OrvoKeyboard; then
      shown=1
      break
    fi
    sleep 0.1
  done
  [ -n "$shown" ] || fail "the opened main program did not take the dashboard command and show its window"
  kill -TERM "$opened"
  ended "$opened" || fail "the opened main program did not end"
  ended "$helper_run" || fail "the helper outlived the main program it opened"
  helper_run=""
  kill "$panel"
  wait "$panel" || true
  panel=""
}

row=prefix
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check "$scratch/prefix" "$scratch/prefix"

row=destdir
DESTDIR=$scratch/stage cmake --install "$build" --prefix /opt/orvokeyboard >/dev/null
[ ! -e /opt/orvokeyboard ] || fail "the staged installation wrote outside its DESTDIR"
check /opt/orvokeyboard "$scratch/stage/opt/orvokeyboard" "$scratch/stage"

echo "2 passed, 0 failed"
