#!/usr/bin/env bash
# Runs a Windows program in a Wine prefix of its own whose
# system32\shutdown.exe is the tests' stand-in, which only records its
# command line in C:\shutdown-record.txt. For what freezes processes for
# real (the freeze's test, the encryptor benchmark): every process there was
# started for the run, and the prefix's server ends them all, frozen or
# not, on every way out.
#
# Usage: standin-prefix.sh PREFIX ShutdownStandIn.exe PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
# Wine takes only an absolute WINEPREFIX.
prefix=$(realpath -m "$1")
standin_exe=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
"$here/wine-prefix.sh" "$prefix"
# The stand-in in system32 must win over Wine's builtin shutdown.exe.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="shutdown.exe=n;mscoree,mshtml="
unset DISPLAY
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  timeout 10 "$wineserver" -w 2>/dev/null || true
  rm -f "$prefix/drive_c/shutdown-record.txt"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
cleanup
cp "$standin_exe" "$prefix/drive_c/windows/system32/shutdown.exe"
"$wine" "$@"
