#!/usr/bin/env bash
# Builds the 64-bit program, runs it under Wine on a virtual display of its
# own and writes a picture of its main window.
# Usage: screenshot.sh [OUT.png]   (default build/screenshot.png)
# The program hides its window 100 ms after start (it lives in the
# notification area). Mapping the X window again from outside gives an empty
# frame, since Wine paints only windows that are visible to Windows, so the
# script waits for the hide and then shows the window the way the program
# would: it starts the program a second time, and a second copy shows the
# running copy's window and ends at once.
set -euo pipefail
out=${1:-}
[[ -z $out || $out == /* ]] || out=$PWD/$out
cd "$(dirname "$0")/.."
root=$PWD
out=${out:-$root/build/screenshot.png}
mkdir -p "$(dirname "$out")"

tools/setup.sh
cmake --preset win64
cmake --build --preset win64

prefix=$root/build/shot-prefix
tools/wine-prefix.sh "$prefix" x11
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
# No window manager runs on the virtual display: let Wine draw the captions.
if [[ ! -f $prefix/.wardkeep-undecorated ]]; then
  /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null
  /usr/lib/wine/wineserver -w
  touch "$prefix/.wardkeep-undecorated"
fi
# Wine draws the glyphs of the caption buttons (minimise, maximise, close)
# with the Marlett font, which Debian ships in fonts-wine. The picture's
# prefix gets a copy of its own, so that no other prefix changes its fonts.
fonts=$prefix/drive_c/windows/Fonts
if [[ ! -f $fonts/marlett.ttf ]]; then
  marlett=/usr/share/wine/fonts/marlett.ttf
  if [[ ! -f $marlett ]]; then
    unpacked=$root/build/fonts-wine
    rm -rf "$unpacked"
    mkdir -p "$unpacked"
    if ! (cd "$unpacked" && apt-get download fonts-wine >/dev/null 2>&1); then
      echo "screenshot.sh: could not download Debian's fonts-wine for the Marlett font" >&2
      exit 1
    fi
    dpkg-deb -x "$unpacked"/fonts-wine_*.deb "$unpacked/files"
    marlett=$unpacked/files/usr/share/wine/fonts/marlett.ttf
  fi
  mkdir -p "$fonts"
  cp "$marlett" "$fonts/"
fi

. tools/display.sh
work=$(mktemp -d)
cleanup() {
  stop_program
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_xvfb 90 1280x1024x24
echo "screenshot.sh: display $DISPLAY"

/usr/lib/wine/wine64 "$root/build/win64/WardkeepMonitor.exe" >"$work/wine.log" 2>&1 &
PROGRAM_PID=$!

# Find the main window: the largest X window with the caption (at most 60 s,
# the first start in a prefix is slow).
title="Wardkeep Monitor - Gloamridge"
window=
for ((i = 0; i < 600; i++)); do
  if ! kill -0 "$PROGRAM_PID" 2>/dev/null; then
    echo "screenshot.sh: the program ended before its window appeared" >&2
    cat "$work/wine.log" >&2
    exit 1
  fi
  best=0
  for id in $(xdotool search --name "^$title\$" 2>/dev/null || true); do
    WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null || echo WIDTH=0 HEIGHT=0)"
    if ((WIDTH * HEIGHT > best)); then
      best=$((WIDTH * HEIGHT))
      window=$id
    fi
  done
  [[ -n $window ]] && break
  sleep 0.1
done
if [[ -z $window ]]; then
  echo "screenshot.sh: no window titled \"$title\" within 60 s" >&2
  exit 1
fi

map_state() { xwininfo -id "$window" 2>/dev/null | sed -n 's/^ *Map State: *//p'; }

# Let the program hide its window (at most 10 s), then show it again.
for ((i = 0; i < 100; i++)); do
  [[ $(map_state) == IsViewable ]] || break
  sleep 0.1
done
sleep 0.5
if ! timeout 30 /usr/lib/wine/wine64 "$root/build/win64/WardkeepMonitor.exe"; then
  echo "screenshot.sh: the second start did not end in time; mapping the X window instead" >&2
  xdotool windowmap "$window" 2>/dev/null || true
fi
xdotool windowraise "$window" 2>/dev/null || true
for ((i = 0; i < 50; i++)); do
  [[ $(map_state) == IsViewable ]] && break
  sleep 0.1
done
if [[ $(map_state) != IsViewable ]]; then
  echo "screenshot.sh: the window could not be shown again; taking the whole screen" >&2
fi
sleep 1.5

timeout 30 xwd -root -silent -display "$DISPLAY" >"$work/root.xwd"
geometry=
if [[ $(map_state) == IsViewable ]]; then
  info=$(xwininfo -id "$window")
  x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/^ *Width: *//p' <<<"$info")
  h=$(sed -n 's/^ *Height: *//p' <<<"$info")
  ((x < 0)) && { w=$((w + x)); x=0; }
  ((y < 0)) && { h=$((h + y)); y=0; }
  geometry="${w}x${h}+${x}+${y}"
fi
if [[ -n $geometry ]]; then
  timeout 30 convert "xwd:$work/root.xwd" -crop "$geometry" +repage "$out"
else
  timeout 30 convert "xwd:$work/root.xwd" "$out"
fi
echo "screenshot.sh: wrote $out ($(identify -format '%wx%h' "$out"))"
