#!/usr/bin/env bash
# The placed decoys' benchmark (PlacedDecoysBench.cpp) in a Wine prefix of
# its own whose drives are its own folders (tools/own-drives.sh: no Z:, D:
# a fixed drive of its own) and whose shutdown.exe is the tests' stand-in.
# Usage: placed-bench.sh PREFIX ShutdownStandIn.exe placed_decoys_bench.exe Encryptor.exe [runs]
set -euo pipefail
source "$(dirname "$0")/../tools/standin-env.sh"
source "$(dirname "$0")/../tools/own-drives.sh"
standin_prefix "$1"
trap end_wine EXIT
trap 'exit 130' INT TERM
own_drives
install_standin "$2"
own_drives_copy "$3" "$4"
rm -f "$prefix/drive_c/shutdown-record.txt"
cd "$prefix/drive_c"  # Wine starts in the current folder, which must be on one of its drives
"$wine" 'C:\own\'"$(basename "$3")" 'C:\own\'"$(basename "$4")" "${5:-1}"
