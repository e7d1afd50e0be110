#!/usr/bin/env bash
# The guard service from the prefix's boot, with no window program started:
# installed by the silent setup and registered as the setup registers it
# on Windows (Wine's files are the user's, so the installed program's
# location check refuses it there: sc.exe stands in), the prefix is ended
# and started again by one program that runs on. Wine starts services
# marked automatic as the prefix boots; the service's start record (Event
# Log, printed with WINEDEBUG=+eventlog on the standard error of the
# program that boots the prefix, which Wine's services inherit) must
# appear within a few seconds, and the service must run. A prefix ends
# with its last program, and its services with it.
#
# Usage: service-boot.sh SETUP.exe PREFIX
set -euo pipefail
setup_exe=$1
source "$(dirname "$0")/../../tools/standin-env.sh"
standin_prefix "$2"
service_exe='C:\Program Files\Wardkeep Monitor\WardkeepMonitor.exe'
errors=$(mktemp)
input=$(mktemp -u)
finish() {
  exec 3>&- 2>/dev/null || true
  "$wine" sc delete WardkeepMonitor >/dev/null 2>&1 || true
  "$wine" "C:\\Program Files\\Wardkeep Monitor\\uninstall.exe" /S '_?=C:\Program Files\Wardkeep Monitor' \
    >/dev/null 2>&1 || true
  end_wine
  rm -f "$errors" "$input"
}
trap finish EXIT
end_wine
"$wine" reg delete 'HKLM\SOFTWARE\WOW6432Node\Wardkeep Monitor' /f >/dev/null 2>&1 || true
"$wine" "$setup_exe" /S /NODECOYS
"$wine" sc delete WardkeepMonitor >/dev/null 2>&1 || true
# Wine's sc answers 1 on success too: the registry says what it made.
"$wine" sc create WardkeepMonitor binpath= "\"$service_exe\" /service" start= auto >/dev/null 2>&1 || true
"$wine" reg query 'HKLM\System\CurrentControlSet\Services\WardkeepMonitor' /v Start | grep -q 0x2 || {
  echo "FAIL: no automatic service registered" >&2; exit 1; }

end_wine
started=$(date +%s%N)
# One program that runs on (a shell waiting for its input) keeps the prefix up.
mkfifo "$input"
WINEDEBUG=+eventlog "$wine" cmd <"$input" >/dev/null 2>"$errors" &
exec 3>"$input"
# The service's start record, id 9 of the message table, informational
# (0x40000009); the window program writes its own source's records too.
started_record='ReportEventW \([^)]*,0x40000009,'
for _ in $(seq 1 100); do
  grep -qE "$started_record" "$errors" && break
  sleep 0.1
done
grep -qE "$started_record" "$errors" || {
  echo "FAIL: no start record of the service within 10 s of the boot" >&2; exit 1; }
echo "the service's start record $(( ($(date +%s%N) - started) / 1000000 )) ms after the prefix's first program started"
state=$(WINEDEBUG=-all "$wine" sc query WardkeepMonitor | tr -d '\r' | grep STATE || true)
echo "$state"
[[ $state == *RUNNING* ]] || { echo "FAIL: the service does not run" >&2; exit 1; }
echo "PASS"
