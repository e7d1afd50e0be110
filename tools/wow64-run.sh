#!/usr/bin/env bash
# CTest's emulator for the win32 build's test programs, and the e2e
# script's way in: runs a Windows program, or with --shell a command, in
# the trixie chroot (tools/wow64-chroot.sh), where Wine runs 32-bit
# programs as 64-bit Windows does (WOW64). The program runs in a 64-bit
# throw-away prefix of the build tree, $WK_WINEPREFIX (else ./wineprefix),
# with no display; that prefix is first shown to be real WOW64 once, by
# tools/wow64-probe.cpp.
#
# Usage: wow64-run.sh PROGRAM.exe [ARGUMENTS...]
#        wow64-run.sh --prefix PREFIX     makes and probes PREFIX only
#        wow64-run.sh --shell COMMAND [ARGUMENTS...]   (no prefix made)
set -euo pipefail
tools=$(cd "$(dirname "$0")" && pwd)

if [[ ! -f /.wardkeep-wow64 ]]; then
  # On the host: the chroot, the probe built into it, then in again.
  "$tools/wow64-chroot.sh" make
  root=$("$tools/wow64-chroot.sh" path)
  probe=$root/usr/local/lib/wardkeep/wow64-probe.exe
  if [[ ! -f $probe || $probe -ot $tools/wow64-probe.cpp ]]; then
    mkdir -p "$(dirname "$probe")"
    i686-w64-mingw32-g++-posix -O2 -municode -static -o "$probe.new" "$tools/wow64-probe.cpp"
    mv "$probe.new" "$probe"
  fi
  exec "$tools/wow64-chroot.sh" run "$0" "$@"
fi

if [[ ${1:-} == --shell ]]; then
  shift
  exec "$@"
fi

: "${WK_WINEPREFIX:=$PWD/wineprefix}"
if [[ ${1:-} == --prefix ]]; then
  WK_WINEPREFIX=$2
fi
prefix=$(realpath -m "$WK_WINEPREFIX")
"$tools/wine-prefix.sh" "$prefix"
if [[ ! -f $prefix/.wardkeep-wow64-probed ]]; then
  if ! seen=$(WINEPREFIX=$prefix WINEDEBUG=-all DISPLAY= /usr/lib/wine/wine64 \
    /usr/local/lib/wardkeep/wow64-probe.exe 2>&1); then
    echo "wow64-run.sh: $prefix does not run 32-bit programs as WOW64: $seen" >&2
    exit 1
  fi
  echo "$seen" >"$prefix/.wardkeep-wow64-probed"
fi
[[ ${1:-} != --prefix ]] || exit 0
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all}
unset DISPLAY
exec /usr/lib/wine/wine64 "$@"
