#!/usr/bin/env bash
# The guard service's cost at rest and its alarm's time, under Wine, in a
# prefix of its own whose shutdown.exe is the tests' stand-in:
#   - with 10 folders of 100 decoys, the CPU time the service and the window
#     program each take in 30 s at rest, and their memory (working set and
#     committed bytes as Windows counts them);
#   - from a rename to the stand-in's record, with the service alone (the
#     median of 5, each after a boot of the prefix, since an alarm locks the
#     system down).
# Usage: service-bench.sh WardkeepMonitor.exe ShutdownStandIn.exe PREFIX E2eHelper.exe
set -euo pipefail
monitor_exe=$1
standin_exe=$2
helper_exe=$4
source "$(dirname "$0")/../tools/standin-env.sh"
standin_prefix "$3"
drive=$prefix/drive_c
record=$drive/shutdown-record.txt
events=/dev/null
work=$drive/wardkeep-service-bench
settings_key='HKLM\SOFTWARE\WOW6432Node\Wardkeep Monitor'
input=$(mktemp -u)
source "$(dirname "$0")/../tests/e2e/service-env.sh"
trap end_services_run EXIT
trap 'exit 130' INT TERM
fail() { echo "service-bench: $*" >&2; exit 1; }

end_wine
rm -rf "$work" "$record" "$install_dir"
install_standin "$standin_exe"
seed=$drive/service-bench.reg
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n' "${settings_key/HKLM/HKEY_LOCAL_MACHINE}"
  for n in 01 02 03 04 05 06 07 08; do printf '"Wardkeep %s"=""\r\n' "$n"; done
  for f in $(seq 1 10); do
    mkdir -p "$work/folder$f"
    for n in $(seq 1 100); do echo "decoy $n" >"$work/folder$f/document $n.docx"; done
    printf '"Wardkeep Folder%02d"="C:\\\\wardkeep-service-bench\\\\folder%d"\r\n' "$f" "$f"
  done
} >"$seed"
"$wine" reg import 'C:\service-bench.reg' >/dev/null 2>&1 || fail "reg import failed"
rm -f "$seed"
# A service of an earlier run in this prefix is pointed here again.
install_service "$monitor_exe" "$helper_exe"

# --- At rest: the service and the window program beside it.
boot
start_window
sleep 5  # both past their start-up
service=$(helper service-pid) || fail "no service process"
window=$(helper window-pid) || fail "no window program"
read -r service_cpu0 _ _ <<<"$(helper usage "$service")"
read -r window_cpu0 _ _ <<<"$(helper usage "$window")"
sleep 30
read -r service_cpu1 service_ws service_committed <<<"$(helper usage "$service")"
read -r window_cpu1 window_ws window_committed <<<"$(helper usage "$window")"
echo "at rest, 1000 decoys, 30 s:"
echo "  service: $((service_cpu1 - service_cpu0)) ms CPU, working set $((service_ws / 1024)) KiB, committed $((service_committed / 1024)) KiB"
echo "  window:  $((window_cpu1 - window_cpu0)) ms CPU, working set $((window_ws / 1024)) KiB, committed $((window_committed / 1024)) KiB"
end_window

# --- Rename to the stand-in's record, the service alone.
times=()
for run in 1 2 3 4 5; do
  boot
  times+=("$(/usr/bin/python3 - "$work/folder$run/document 7.docx" "$record" <<'PY'
import os, sys, time
decoy, record = sys.argv[1], sys.argv[2]
renamed = time.monotonic()
os.rename(decoy, decoy + ".locked")
while not os.path.exists(record) or os.path.getsize(record) == 0:
    if time.monotonic() - renamed > 10:
        print(-1); sys.exit()
    time.sleep(0.0005)
print(round((time.monotonic() - renamed) * 1000, 1))
PY
)")
done
median=$(printf '%s\n' "${times[@]}" | sort -g | sed -n 3p)
echo "rename to the stand-in's record, service alone: ${times[*]} ms; median $median ms"
