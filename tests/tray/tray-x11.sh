#!/usr/bin/env bash
# Runs a Windows test program against a real notification area: Wine's X11
# driver on a virtual display of its own (Xvfb), in the given x11 prefix
# (tools/wine-prefix.sh PREFIX x11). Wine starts its desktop process, which
# keeps the notification area, by itself. Everything started here ends here.
# Usage: tray-x11.sh PREFIX PROGRAM [ARGUMENTS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$1
shift
"$root/tools/wine-prefix.sh" "$prefix" x11
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="

. "$root/tools/display.sh"
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
  stop_program
  stop_xvfb
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_xvfb 120 1024x768x24
# Bounded here too, so that a hang still ends the prefix's processes.
timeout 100 /usr/lib/wine/wine64 "$@" &
PROGRAM_PID=$!
status=0
wait "$PROGRAM_PID" || status=$?
PROGRAM_PID=
exit "$status"
