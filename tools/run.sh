#!/usr/bin/env bash
# Builds the 64-bit program and runs it under Wine, on $DISPLAY when there is
# one, otherwise on a virtual display (Xvfb) that this script starts.
# The program runs in its own prefix, build/run-prefix; an alarm's shutdown
# there ends only the programs of that Wine prefix, not this computer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

tools/setup.sh
cmake --preset win64
cmake --build --preset win64

prefix=$root/build/run-prefix
tools/wine-prefix.sh "$prefix" x11
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="

. tools/display.sh
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
  stop_program
  stop_xvfb
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A second start shows the running copy's window and ends at once.
show="WINEPREFIX=$prefix /usr/lib/wine/wine64 $root/build/win64/WardkeepMonitor.exe"
if [[ -z ${DISPLAY:-} ]]; then
  start_xvfb 77
  cat <<EOF
No \$DISPLAY: the program runs on the virtual display $DISPLAY.
It hides its window 100 ms after start and stays in the notification area
(on this display, the small "Wine System Tray" window at the top left).
From another shell:
  show the window:  DISPLAY=$DISPLAY $show
  take a picture:   xwd -root -display $DISPLAY | convert xwd:- shot.png
  use it by mouse:  x11vnc -display $DISPLAY -localhost -nopw -forever
                    then point a VNC viewer at localhost:5900
tools/screenshot.sh photographs the window on a display of its own.
Press Ctrl+C here to stop the program.
EOF
else
  cat <<EOF
Running on $DISPLAY. The window hides 100 ms after start; the program stays
in the notification area. To show the window from a shell:
  $show
EOF
fi

# In the background and waited for, so that a signal to this script is
# handled at once (bash runs traps only between commands).
/usr/lib/wine/wine64 "$root/build/win64/WardkeepMonitor.exe" &
PROGRAM_PID=$!
status=0
wait "$PROGRAM_PID" || status=$?
PROGRAM_PID=
exit "$status"
