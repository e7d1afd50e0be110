# shellcheck shell=bash
# Sourced by run.sh and screenshot.sh.
# start_xvfb FIRST [GEOMETRY] starts Xvfb on the first free display number
# from FIRST on, waits (bounded) until it accepts clients, and sets
# XVFB_PID and DISPLAY. stop_xvfb ends it again.
# stop_program ends the program started in the background (PROGRAM_PID) and
# every other process of the current WINEPREFIX.

XVFB_PID=

start_xvfb() {
  local first=$1 geometry=${2:-1280x1024x24} n tries log
  log=$(mktemp)
  for ((n = first; n < first + 20; n++)); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 "$geometry" -nolisten tcp >"$log" 2>&1 &
    XVFB_PID=$!
    for ((tries = 0; tries < 100; tries++)); do # at most 10 s
      if ! kill -0 "$XVFB_PID" 2>/dev/null; then
        break # it died, most likely because the number is taken: next one
      fi
      if [[ -S /tmp/.X11-unix/X$n ]] && xdpyinfo -display ":$n" >/dev/null 2>&1; then
        export DISPLAY=":$n"
        rm -f "$log"
        return 0
      fi
      sleep 0.1
    done
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  done
  echo "could not start Xvfb on any display from :$first on" >&2
  cat "$log" >&2
  rm -f "$log"
  return 1
}

stop_xvfb() {
  if [[ -n $XVFB_PID ]]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
}

PROGRAM_PID=

stop_program() {
  if [[ -n $PROGRAM_PID ]]; then
    kill "$PROGRAM_PID" 2>/dev/null || true
  fi
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  timeout 10 /usr/lib/wine/wineserver -w 2>/dev/null || true
  if [[ -n $PROGRAM_PID ]]; then
    wait "$PROGRAM_PID" 2>/dev/null || true
    PROGRAM_PID=
  fi
}
