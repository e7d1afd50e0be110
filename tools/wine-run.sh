#!/usr/bin/env bash
# CTest's emulator for the Windows test programs: runs one under wine64 in the
# build tree's throw-away prefix, with no display.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
: "${WK_WINEPREFIX:=$PWD/wineprefix}"
"$here/wine-prefix.sh" "$WK_WINEPREFIX"
export WINEPREFIX="$WK_WINEPREFIX" WINEDEBUG=${WINEDEBUG:--all}
unset DISPLAY
exec /usr/lib/wine/wine64 "$@"
