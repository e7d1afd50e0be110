#!/usr/bin/env bash
# Runs a Windows program in a Wine prefix of its own whose
# system32\shutdown.exe is the tests' stand-in, which only records its
# command line in C:\shutdown-record.txt. For what freezes processes for
# real (the freeze's test, the encryptor benchmark): every process there was
# started for the run, and the prefix's server ends them all, frozen or
# not, on every way out.
#
# Usage: standin-prefix.sh PREFIX ShutdownStandIn.exe [--syswow64 ShutdownStandIn32.exe] PROGRAM.exe [ARGUMENTS...]
# (--syswow64: the 32-bit stand-in for 32-bit programs under WOW64, in the
# trixie chroot of tools/wow64-run.sh.)
set -euo pipefail
source "$(dirname "$0")/standin-env.sh"
standin_prefix "$1"
standin_exe=$2
shift 2
standin32_exe=
if [[ ${1:-} == --syswow64 ]]; then
  standin32_exe=$2
  shift 2
fi
cleanup() {
  end_wine
  rm -f "$prefix/drive_c/shutdown-record.txt"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
cleanup
install_standin "$standin_exe" "$standin32_exe"
"$wine" "$@"
