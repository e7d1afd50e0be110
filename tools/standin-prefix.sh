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
source "$(dirname "$0")/standin-env.sh"
standin_prefix "$1"
standin_exe=$2
shift 2
cleanup() {
  end_wine
  rm -f "$prefix/drive_c/shutdown-record.txt"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
cleanup
install_standin "$standin_exe"
"$wine" "$@"
