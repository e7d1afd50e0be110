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
install_dir="$drive/Program Files/Wardkeep Monitor"
exe_dos='C:\Program Files\Wardkeep Monitor\WardkeepMonitor.exe'
work=$drive/wardkeep-service-bench
settings_key='HKLM\SOFTWARE\WOW6432Node\Wardkeep Monitor'
window_pid=
input=$(mktemp -u)
cleanup() {
  exec 3>&-
  [[ -z $window_pid ]] || { kill -9 "$window_pid" && wait "$window_pid"; } 2>/dev/null || true
  end_wine
  rm -rf "$work" "$record" "$install_dir" "$drive/helper.exe" "$input"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
fail() { echo "service-bench: $*" >&2; exit 1; }
helper() { "$wine" 'C:\helper.exe' "$@" 2>/dev/null | tr -d '\r'; }
service_running() { "$wine" sc query WardkeepMonitor 2>/dev/null | tr -d '\r' | grep -q 'STATE *: 4 *RUNNING'; }
boot() {
  exec 3>&-
  end_wine
  sed -i '/^"Wardkeep Monitor"=/d' "$prefix/system.reg"
  find "$work" -name '*.locked' -exec sh -c 'mv "$1" "${1%.locked}"' _ {} \;
  rm -f "$record" "$input"
  # A prefix ends with its last program, and its services with it.
  mkfifo "$input"
  "$wine" cmd <"$input" >/dev/null 2>&1 &
  exec 3>"$input"
  for _ in $(seq 150); do service_running && break; sleep 0.1; done
  service_running || fail "the service is not running after the boot"
  sleep 1
}

end_wine
rm -rf "$work" "$record" "$install_dir"
install_standin "$standin_exe"
cp "$helper_exe" "$drive/helper.exe"
mkdir -p "$install_dir"
cp "$monitor_exe" "$install_dir/WardkeepMonitor.exe"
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
helper register-service "$exe_dos" || fail "the service could not be registered"

# --- At rest: the service and the window program beside it.
boot
"$wine" "$exe_dos" /logon >/dev/null 2>&1 &
window_pid=$!
for _ in $(seq 150); do helper window && break; sleep 0.1; done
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
{ kill -9 "$window_pid" && wait "$window_pid"; } 2>/dev/null || true
window_pid=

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
