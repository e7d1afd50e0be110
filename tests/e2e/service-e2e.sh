#!/usr/bin/env bash
# The guard service end to end, nothing replaced inside the program: the
# real .exe is registered as the service "WardkeepMonitor" (automatic start,
# as the setup registers it) in a Wine prefix of its own whose
# system32\shutdown.exe is the stand-in that records its command line in
# C:\shutdown-record.txt. Each part starts the prefix afresh, as a boot of
# the machine, so that the service starts by itself and the lockdown of an
# earlier alarm is gone:
#   1. no window program: a renamed decoy gets the stand-in's record within
#      the watcher's bound, and the alarm's record names the service;
#   2. the window program started and "停止監控" pressed: a rename alarms
#      neither; the window program ended from outside, the service
#      continues by itself, its check finds the decoy, and a new rename is
#      its watcher's alarm;
#   3. the service's process ended from outside: Wine carries out no failure
#      actions, so it is not restarted (this part fails once Wine does);
#   4. a folder slot written as the window program saves it is watched
#      within a second; with the window program running too, both raise the
#      alarm and both go on checking: neither guard's freeze stopped the
#      other.
# Wine keeps no Event Log: with WINEDEBUG=+eventlog it prints each record's
# strings on the standard error of the boot, which the services inherit.
# Helper processes run only before an alarm: after one, every new process
# is frozen.
#
# Usage: service-e2e.sh WardkeepMonitor.exe ShutdownStandIn.exe PREFIX E2eHelper.exe [SETUP.exe]
# With the setup (its x64 build), the program is installed by the silent
# setup; without, copied where the setup puts it.
set -euo pipefail
monitor_exe=$1
standin_exe=$2
helper_exe=$4
setup_exe=${5:-}
source "$(dirname "$0")/../../tools/standin-env.sh"
standin_prefix "$3"

drive=$prefix/drive_c
record=$drive/shutdown-record.txt
events=$drive/wardkeep-service-events.txt
work=$drive/wardkeep-service-e2e
work_dos='C:\wardkeep-service-e2e'
settings_key='HKLM\SOFTWARE\WOW6432Node\Wardkeep Monitor'
command_line='shutdown /s /f /t 0'
input=$(mktemp -u)
source "$(dirname "$0")/service-env.sh"
cleanup() {
  end_services_run
  rm -f "$events"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "service-e2e: FAIL: $*" >&2
  [[ ! -f $events ]] || { echo "records:" >&2; grep -a 'eventlog:ReportEventW' "$events" | tail -40 >&2; }
  exit 1
}
record_count() { [[ -f $record ]] && tr -d '\r' <"$record" | grep -c . || echo 0; }
recorded() { record_strings | grep -cF -- "$1" || true; }
more_than() { (($(recorded "$1") > $2)); }
# Times a rename: prints the milliseconds until the record grows, -1 after 10 s.
timed_rename() {
  /usr/bin/python3 - "$1" "$record" <<'PY'
import os, sys, time
decoy, record = sys.argv[1], sys.argv[2]
def records():
    try:
        with open(record, "rb") as f:
            return f.read().count(b"\n")
    except FileNotFoundError:
        return 0
before = records()
renamed = time.monotonic()
os.rename(decoy, decoy + ".locked")
while records() <= before:
    if time.monotonic() - renamed > 10:
        print(-1)
        sys.exit()
    time.sleep(0.001)
print(round((time.monotonic() - renamed) * 1000))
PY
}

end_wine
rm -rf "$work" "$record" "$events" "$install_dir"
install_standin "$standin_exe"

# --- From the rename to the stand-in's record, as for the window program's
# watcher: 100 ms, or three times the stand-in's own start on a busy machine.
watcher_ms=$(watcher_bound 'C:\windows\system32\shutdown.exe') || fail "no bound for the watcher"
rm -f "$record"

# --- Decoys: a folder of four files and a second folder the settings gain
# later; the program installed and registered as the service.
mkdir -p "$work/folder" "$work/second"
for name in budget.xlsx letter.docx photo.jpg notes.txt; do echo "decoy $name" >"$work/folder/$name"; done
echo "decoy" >"$work/second/plan.docx"
seed=$(mktemp --suffix=.reg)
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[-%s]\r\n\r\n' "${settings_key/HKLM/HKEY_LOCAL_MACHINE}"
  printf '[%s]\r\n' "${settings_key/HKLM/HKEY_LOCAL_MACHINE}"
  for n in 01 02 03 04 05 06 07 08; do printf '"Wardkeep %s"=""\r\n' "$n"; done
  printf '"Wardkeep Folder01"="%s"\r\n' 'C:\\wardkeep-service-e2e\\folder'
  for n in 02 03 04 05 06 07 08 09 10; do printf '"Wardkeep Folder%s"=""\r\n' "$n"; done
} >"$seed"
cp "$seed" "$work/seed.reg"
rm -f "$seed"
"$wine" reg import "$work_dos\\seed.reg" >/dev/null 2>&1 || fail "reg import of the settings failed"
# A service of an earlier run in this prefix is pointed here again.
install_service "$monitor_exe" "$helper_exe"

# --- 1. Booted with no window program: the service alone raises the alarm.
boot
! helper window >/dev/null || fail "a window program runs after the boot: the alarm would not be the service's alone"
(($(recorded 'L"4"') >= 1)) || fail "no record of the service's start watching 4 files"
elapsed=$(timed_rename "$work/folder/letter.docx")
echo "service: rename to shutdown: $elapsed ms (bound $watcher_ms ms)"
((elapsed >= 0)) || fail "no shutdown recorded 10 s after the rename"
((elapsed <= watcher_ms)) || fail "the service's shutdown came $elapsed ms after the rename, over $watcher_ms ms"
[[ $(tr -d '\r' <"$record" | head -n 1) == "$command_line" ]] || fail "recorded: $(cat "$record")"
wait_for 3000 more_than "L\"the guard service's change watcher\"" 0 ||
  fail "no alarm record naming the service's change watcher"
record_strings | grep -qF 'C:\\wardkeep-service-e2e\\folder\\letter.docx' || fail "the alarm record does not name the decoy"

# --- 2. The window program's "停止監控" pauses the service until that copy ends.
boot
start_window
helper click '停止監控' || fail "could not press 停止監控 in the window program"
wait_for 3000 more_than "L\"the window program's stop of monitoring\"" 0 || fail "the service recorded no pause"
records_before=$(record_count)
mv "$work/folder/budget.xlsx" "$work/folder/budget.xlsx.locked"
sleep 4
(($(record_count) == records_before)) || fail "a shutdown while monitoring was stopped in the window and the service paused"
# Ended from outside, as taskkill /f ends it.
helper end-window || fail "could not end the window program"
end_window
since=$(now_ms)
wait_for 3000 more_than 'L"The window program that asked for the pause started monitoring again or ended."' 0 ||
  fail "the service did not continue once the window program had ended"
wait_for 5000 more_than "L\"the guard service's 3-second check\"" 0 ||
  fail "the continued service's check did not find the decoy that went while it was paused"
echo "service: continued after the window program's end, its check's alarm $(($(now_ms) - since)) ms later"
records_grew() { (($(record_count) > records_before)); }
wait_for 2000 records_grew || fail "the continued service started no shutdown"
# And a rename now is the watcher's alarm at once.
watcher_alarms=$(recorded "L\"the guard service's change watcher\"")
mv "$work/folder/letter.docx" "$work/folder/letter.docx.locked"
wait_for 1000 more_than "L\"the guard service's change watcher\"" "$watcher_alarms" ||
  fail "a rename after the service continued raised no alarm from its watcher"

# --- 3. Ended from outside: Wine neither restarts it nor notices (its
# manager still says RUNNING); this part fails once Wine restarts it.
boot
first_pid=$(helper service-pid) || fail "no process id of the service"
helper end-service || fail "could not end the service's process"
sleep 3
if pid=$(helper service-pid) && [[ $pid != "$first_pid" ]] && helper alive "$pid"; then
  fail "the service was restarted after its process was ended: Wine now carries out failure actions; check the restart here instead"
fi
echo "service: not restarted after its process $first_pid was ended (Wine carries out no failure actions)"

# --- 4. A folder slot saved as the window program saves it is watched
# within a second; a decoy both guards watch alarms both, and both go on.
boot
start_window
"$wine" reg add "$settings_key" /v 'Wardkeep Folder02' /d "$work_dos\\second" /f >/dev/null 2>&1 ||
  fail "reg add of the second folder failed"
sleep 1
service_watchers=$(recorded "L\"the guard service's change watcher\"")
elapsed=$(timed_rename "$work/second/plan.docx")
echo "service: a folder added to the settings 1 s before: rename to shutdown $elapsed ms"
((elapsed >= 0 && elapsed <= watcher_ms)) || fail "the folder added to the settings was not watched within a second ($elapsed ms)"
wait_for 3000 more_than "L\"the guard service's change watcher\"" "$service_watchers" ||
  fail "no alarm record from the service's watcher"
window_checks=$(recorded 'L"the 3-second check"')
service_checks=$(recorded "L\"the guard service's 3-second check\"")
window_watchers=$(recorded 'L"the change watcher"')
mv "$work/folder/photo.jpg" "$work/folder/photo.jpg.locked"
wait_for 3000 more_than 'L"the change watcher"' "$window_watchers" || fail "no alarm record from the window program's watcher"
# Both go on: each one's next check records the decoys again.
wait_for 5000 more_than 'L"the 3-second check"' "$window_checks" || fail "the window program's cycle stopped: frozen by the service?"
wait_for 5000 more_than "L\"the guard service's 3-second check\"" "$service_checks" ||
  fail "the service's check stopped: frozen by the window program?"
echo "service-e2e: passed"
