#!/usr/bin/env bash
# The alarm end to end, nothing replaced inside the program: the real .exe
# runs in a Wine prefix of its own whose system32\shutdown.exe is a stand-in
# that appends its command line to C:\shutdown-record.txt. With a decoy
# folder of three files and a decoy file in the settings store, two quiet
# cycles record nothing; once a decoy is renamed to .locked, the change
# watcher's record "shutdown /s /f /t 0" appears within 100 ms, and each
# following cycle records it once more. The Event Log gets one alarm
# record from the watcher and one from each cycle, each naming the decoy:
# Wine keeps no Event Log, but prints each record's strings on standard
# error with WINEDEBUG=+eventlog; the first after the rename is the
# watcher's. The stand-in lives 2 s, as a real shutdown does while it asks
# the system to go down, and records its end: a second rename in a later
# batch sweeps while it lives, and the cycles sweep beside it, and every
# shutdown must still live to its end. An encryptor, a process of its own,
# that works on a folder nobody watches while the decoy goes is frozen by
# the alarm: the count of its renamed files stops growing. One started
# after the alarm on a second decoy folder is frozen as it appears, before
# it renames anything: the system is locked down.
#
# Usage: shutdown-e2e.sh WardkeepMonitor.exe ShutdownStandIn.exe PREFIX Encryptor.exe [ShutdownStandIn32.exe]
# With a 32-bit stand-in, for the 32-bit program under WOW64
# (tools/wow64-run.sh): the 64-bit stand-in goes into system32 and the
# 32-bit one into syswow64, where Windows starts a 32-bit program's
# system32\shutdown.exe from.
# The prefix is made if missing (tools/wine-prefix.sh); its wineserver and
# the program are ended on every way out.
set -euo pipefail
monitor_exe=$1
standin_exe=$2
encryptor_exe=$4
standin32_exe=${5:-}
source "$(dirname "$0")/../../tools/standin-env.sh"
standin_prefix "$3"

drive=$prefix/drive_c
record=$drive/shutdown-record.txt
lives=$drive/shutdown-lives.txt
# How long each stand-in started by the program lives (the stand-in reads
# it from its environment, which it gets from the program).
live_ms=2000
work=$drive/wardkeep-e2e          # C:\wardkeep-e2e
work_dos='C:\wardkeep-e2e'
settings_key='HKLM\SOFTWARE\WOW6432Node\Wardkeep Monitor'
run_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run'
# A 32-bit program's Run key on 64-bit Windows is the 32-bit view's, which
# Windows runs at logon as well; reg.exe here is the 64-bit one.
[[ -z $standin32_exe ]] || run_key='HKLM\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Run'
command_line='shutdown /s /f /t 0'
cycle_ms=3000
monitor_pid=

cleanup() {
  if [[ -n $monitor_pid ]]; then
    { kill -9 "$monitor_pid" && wait "$monitor_pid"; } 2>/dev/null || true
  fi
  # No decoys are left to miss should the program be started here again.
  timeout 10 "$wine" reg delete "$settings_key" /f >/dev/null 2>&1 || true
  end_wine
  rm -rf "$work" "$record" "$lives" "$drive/wardkeep-events.txt"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "shutdown-e2e: FAIL: $*" >&2
  if [[ -f $record ]]; then
    echo "record:" >&2
    cat -A "$record" >&2
  fi
  exit 1
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# The record's lines, without the CR a Windows program may add.
record_lines() { [[ -f $record ]] && tr -d '\r' <"$record" || true; }
record_count() { record_lines | grep -c . || true; }
running() { kill -0 "$monitor_pid" 2>/dev/null; }

# Nothing of an earlier run may be left in this prefix.
end_wine
rm -rf "$work" "$record" "$lives"

# --- The stand-in, and proof that it is the one Wine runs. A harmless
# option: should the builtin run after all, it only prints its usage.
install_standin "$standin_exe" "$standin32_exe"
standins=('C:\windows\system32\shutdown.exe')
[[ -z $standin32_exe ]] || standins+=('C:\windows\syswow64\shutdown.exe')
for standin in "${standins[@]}"; do
  rm -f "$record"
  "$wine" "$standin" /wardkeep-probe >/dev/null 2>&1 || true
  record_lines | grep -q -- '/wardkeep-probe$' ||
    fail "the stand-in $standin did not run in $prefix (Wine's builtin ran instead?)"
done
# From the rename to the stand-in's record: 100 ms. The stand-in's own
# start under Wine takes some 30 ms of it on a quiet machine; on a busy
# one every step from the rename to the record slows down with it, so the
# bound is then three times that start, of the one the program meets.
watcher_ms=$(watcher_bound "${standins[-1]}") || fail "no bound for the watcher"
rm -f "$record"

# --- Decoys: a folder with three plain files and a single file.
mkdir -p "$work/folder" "$work/documents"
for name in budget.xlsx letter.docx photo.jpg; do
  echo "decoy $name" >"$work/folder/$name"
done
echo "decoy report" >"$work/report.docx"
# The second decoy folder: 300 decoys, enough for a second at 282 a second.
for n in $(seq 1 300); do
  echo "decoy $n" >"$work/documents/document $n.docx"
done
# What the encryptor that runs before the alarm works on: files nobody
# watches, enough for half a minute at its rate.
mkdir -p "$work/unwatched"
for n in $(seq 1 3000); do
  echo "file $n" >"$work/unwatched/file $n.docx"
done
cp "$monitor_exe" "$work/WardkeepMonitor.exe"
cp "$encryptor_exe" "$work/Encryptor.exe"

# --- The settings store: folder slot 1 and file slot 1, every other of the
# 18 values an empty string. An autostart value that an earlier start of the
# program's file wrote: Wine's files all grant the user full control, so the
# location check finds the file replaceable and start-up removes the value
# (on Windows, installed under Program Files, it writes it).
seed=$(mktemp --suffix=.reg)
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[-%s]\r\n\r\n' "${settings_key/HKLM/HKEY_LOCAL_MACHINE}"
  printf '[%s]\r\n' "${settings_key/HKLM/HKEY_LOCAL_MACHINE}"
  printf '"Wardkeep 01"="%s"\r\n' 'C:\\wardkeep-e2e\\report.docx'
  for n in 02 03 04 05 06 07 08; do printf '"Wardkeep %s"=""\r\n' "$n"; done
  printf '"Wardkeep Folder01"="%s"\r\n' 'C:\\wardkeep-e2e\\folder'
  printf '"Wardkeep Folder02"="%s"\r\n' 'C:\\wardkeep-e2e\\documents'
  for n in 03 04 05 06 07 08 09 10; do printf '"Wardkeep Folder%s"=""\r\n' "$n"; done
  printf '\r\n[%s]\r\n' "${run_key/HKLM/HKEY_LOCAL_MACHINE}"
  printf '"Wardkeep Monitor"="%s"\r\n' '\"C:\\wardkeep-e2e\\WardkeepMonitor.exe\" /logon'
} >"$seed"
cp "$seed" "$work/seed.reg"
rm -f "$seed"
"$wine" reg import "$work_dos\\seed.reg" >/dev/null 2>&1 || fail "reg import of the settings failed"
seeded=$("$wine" reg query "$settings_key" 2>/dev/null | tr -d '\r' || true)
grep -q 'Wardkeep Folder01 *REG_SZ *C:\\wardkeep-e2e\\folder$' <<<"$seeded" ||
  fail "the settings were not seeded: $seeded"
[[ $(grep -c REG_SZ <<<"$seeded") -eq 18 ]] || fail "not 18 settings values: $seeded"
autostart=$("$wine" reg query "$run_key" /v "Wardkeep Monitor" 2>/dev/null | tr -d '\r' || true)
seeded_autostart="Wardkeep Monitor    REG_SZ    \"$work_dos\\WardkeepMonitor.exe\" /logon"
grep -qF -- "$seeded_autostart" <<<"$autostart" || fail "the autostart value was not seeded: $autostart"

# --- Start the program; start-up has run once the value of its file is gone.
events=$drive/wardkeep-events.txt
WK_STANDIN_LIVE_MS=$live_ms WINEDEBUG=-all,+eventlog "$wine" "$work_dos\\WardkeepMonitor.exe" >/dev/null 2>"$events" &
monitor_pid=$!
started=$(now_ms)
while "$wine" reg query "$run_key" /v "Wardkeep Monitor" >/dev/null 2>&1; do
  running || fail "the program ended during start-up"
  (($(now_ms) - started < 15000)) || fail "the autostart value of the program's file is still there 15 s after the start"
  sleep 0.1
done
echo "start to autostart value removed: $(($(now_ms) - started)) ms"

# --- Two quiet cycles: every decoy is there, nothing may be recorded.
sleep $(((2 * cycle_ms + 1000) / 1000))
running || fail "the program ended during the quiet cycles"
[[ $(record_count) -eq 0 ]] || fail "a shutdown was recorded while every decoy was there"

# --- An encryptor at work on files nobody watches: the alarm below
# freezes it with everything else.
unwatched_count() { find "$work/unwatched" -name '*.locked' | wc -l; }
"$wine" "$work_dos\\Encryptor.exe" "$work_dos\\unwatched" 100 0 once >/dev/null 2>&1 &
early_pid=$!
since=$(now_ms)
until (($(unwatched_count) > 0)); do
  (($(now_ms) - since < 15000)) || fail "the encryptor on the unwatched files renamed nothing in 15 s"
  sleep 0.01
done

# --- The encryptor's move: a listed file gets another extension, between
# two cycles. The change watcher records the shutdown within milliseconds,
# not at the next cycle. Python times it: a shell loop is too coarse. Most
# of the time is the stand-in's own start under Wine, which a busy machine
# can stretch, so a slow first try is given one more: the decoy comes back,
# the watcher's once-a-cycle limit on starts runs out, and it goes again.
sleep 1
# Python also prints how many alarm records the Event Log had just before
# the last rename.
timings=$(/usr/bin/python3 - "$work/folder/letter.docx" "$record" "$watcher_ms" "$events" <<'PY'
import os, sys, time
decoy, record, limit, events = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

def alarm_records():
    with open(events, "rb") as f:
        return sum(1 for line in f if b"eventlog:ReportEventW" in line and
                   (b'L"the change watcher"' in line or b'L"the 3-second check"' in line))

def records():
    try:
        with open(record, "rb") as f:
            return f.read().count(b"\n")
    except FileNotFoundError:
        return 0

def attempt():
    global alarms_before
    alarms_before = alarm_records()
    before = records()
    renamed = time.monotonic()
    os.rename(decoy, decoy + ".locked")
    while records() <= before:
        if time.monotonic() - renamed > 10:
            return -1
        time.sleep(0.001)
    return round((time.monotonic() - renamed) * 1000)

first = attempt()
timings = [first]
if first > limit:
    os.rename(decoy + ".locked", decoy)
    time.sleep(3.5)
    timings.append(attempt())
print(" ".join(map(str, timings)), alarms_before)
PY
)
alarms_before=${timings##* }
timings=${timings% *}
echo "rename to shutdown: $timings ms"
elapsed=${timings##* }
((elapsed >= 0)) || fail "no shutdown recorded 10 s after the rename"
((elapsed <= watcher_ms)) || fail "the shutdown came $elapsed ms after the rename, over $watcher_ms ms"
[[ $(record_lines | head -n 1) == "$command_line" ]] ||
  fail "recorded command line is '$(record_lines | head -n 1)', expected '$command_line'"
first_record=$(now_ms)
base=$(record_count)

# --- A later batch while that shutdown lives: a second decoy goes. The
# watcher sweeps again (it starts no second shutdown within a cycle), and
# must leave the program's own shutdown running.
alarm_lines() { grep -a 'eventlog:ReportEventW' "$events" | grep -e 'L"the change watcher"' -e 'L"the 3-second check"' || true; }
watcher_records() { alarm_lines | grep -cF 'L"the change watcher"' || true; }
alarm_count() { alarm_lines | grep -c . || true; }
since=$(now_ms)
until (($(alarm_count) > alarms_before)); do
  (($(now_ms) - since < 3000)) || fail "no alarm record 3 s after the shutdown"
  sleep 0.01
done
# The first record after the (last) rename is the watcher's: the cycle's
# record, coming at once by chance, must not stand in for it.
first_after=$(alarm_lines | sed -n "$((alarms_before + 1))p")
grep -qF 'L"the change watcher"' <<<"$first_after" ||
  fail "the first alarm record after the rename is not the watcher's: $first_after"
watcher_before=$(watcher_records)
# The watcher's shutdown of the last rename still lives (a first, slow try
# had one of its own, which may have ended by now).
latest=$(tr -d '\r' <"$lives" | sed -n 's/^started //p' | tail -n 1)
[[ -n $latest ]] || fail "the watcher's shutdown recorded no start"
! tr -d '\r' <"$lives" | grep -qx "ended $latest" ||
  fail "the watcher's shutdown ended before its $live_ms ms were up"
mv "$work/folder/budget.xlsx" "$work/folder/budget.xlsx.locked"
since=$(now_ms)
until (($(watcher_records) > watcher_before)); do
  (($(now_ms) - since < 5000)) || fail "no alarm record from the watcher's second batch"
  sleep 0.01
done
echo "second batch's record: $(($(now_ms) - since)) ms after its rename, $(($(now_ms) - first_record)) ms after the first shutdown"

# --- The file is still missing: the next cycle starts the shutdown again,
# within one cycle, and the one after that about one cycle later.
wait_for_record() { # COUNT WITHIN_MS
  local since
  since=$(now_ms)
  until [[ $(record_count) -ge $1 ]]; do
    (($(now_ms) - since < $2)) || return 1
    sleep 0.05
  done
}
wait_for_record $((base + 1)) $((cycle_ms + 2000)) || fail "no shutdown from the cycle after the watcher's"
second_record=$(now_ms)
echo "watcher to cycle: $((second_record - first_record)) ms"
wait_for_record $((base + 2)) $((2 * cycle_ms + 2000)) || fail "no second shutdown from the cycle"
between=$(($(now_ms) - second_record))
echo "cycle to cycle: $between ms"
((between >= cycle_ms - 500)) || fail "the cycle's second shutdown came only $between ms after its first"
[[ $(record_count) -eq $((base + 2)) ]] || fail "$(record_count) shutdowns recorded, expected $((base + 2)): the watcher's and two cycles'"
mismatched=$(record_lines | grep -vxF -- "$command_line" || true)
[[ -z $mismatched ]] || fail "unexpected command lines recorded: $mismatched"
running || fail "the program ended after the alarm"

# --- The Event Log: the alarm's records, each with its finder, the
# missing decoy and the count, as Wine prints the strings of a report.
reported() { alarm_lines | grep -cF -- "$1" || true; }
watcher_alarms=$(reported 'L"the change watcher"')
cycle_alarms=$(reported 'L"the 3-second check"')
echo "alarm records: $watcher_alarms from the watcher, $cycle_alarms from the cycles"
((watcher_alarms >= 2)) || fail "not one alarm record from each of the watcher's batches: $(grep -a eventlog "$events" | head -20)"
((cycle_alarms >= 2)) || fail "not one alarm record per cycle: $(grep -a eventlog "$events" | head -20)"
# Wine prints a record's strings one a line, on the record's thread: the
# count of missing decoys two strings before the finder's English name, the
# decoys (joined by CR LF) three strings after it. Each record must name
# that many, each one of the renamed decoys. The 32-bit Wine breaks the
# line after a string's CR LF and goes on with the rest as a string of its
# own: the two are one string.
misnamed=$(grep -a 'eventlog:ReportEventW' "$events" | /usr/bin/python3 -c '
import sys
decoys = set(sys.argv[1:])
finders = {"L\"the change watcher\"", "L\"the 3-second check\""}
strings = {}
for line in sys.stdin:
    thread, _, text = line.rstrip("\n").partition(":")
    text = text.split(" ", 1)[1] if " " in text else ""
    texts = strings.setdefault(thread, [])
    if texts and texts[-1].endswith("\\r\\n\"") and text.startswith("L\""):
        texts[-1] = texts[-1][:-1] + text[2:]
    else:
        texts.append(text)
for thread, texts in strings.items():
    for at, text in enumerate(texts):
        if text not in finders:
            continue
        count = texts[at - 2].strip("L\"") if at >= 2 else ""
        named = texts[at + 3][2:-1].split("\\r\\n") if at + 3 < len(texts) else []
        if not count.isdigit() or int(count) != len(named) or not all(n in decoys for n in named):
            print(thread, at, "count", count, "names", named)
' 'C:\\wardkeep-e2e\\folder\\letter.docx' 'C:\\wardkeep-e2e\\folder\\budget.xlsx')
[[ -z $misnamed ]] || fail "records that do not name the missing decoys: $misnamed"

# --- Every shutdown the program started lived its time to the end, also
# those a later sweep met: none was frozen. The ones started so far have
# had their time once it is up, with room for a slow start.
started_pids=$(tr -d '\r' <"$lives" | sed -n 's/^started //p')
sleep $(((live_ms + 3000) / 1000))
ended_pids=$(tr -d '\r' <"$lives" | sed -n 's/^ended //p')
started_n=$(grep -c . <<<"$started_pids" || true)
lived_n=$(grep -cxF -f <(printf '%s\n' "$ended_pids") <<<"$started_pids" || true)
echo "shutdowns: $started_n started, $lived_n lived their $live_ms ms to the end"
((started_n >= 3)) || fail "only $started_n shutdowns recorded their start"
((lived_n == started_n)) ||
  fail "$((started_n - lived_n)) of $started_n shutdowns never ended: a sweep froze the program's own shutdown"

# --- The encryptor that was at work when the decoy went is frozen: what it
# renamed no longer grows.
early_after=$(unwatched_count)
sleep 2
early_later=$(unwatched_count)
{ kill -9 "$early_pid" && wait "$early_pid"; } 2>/dev/null || true
echo "encryptor before the alarm: $early_after files renamed by the cycles' end, $early_later 2 s later, of 3000"
((early_later == early_after)) || fail "the encryptor at work before the alarm renamed on: $early_after, then $early_later"
((early_after < 3000)) || fail "the encryptor at work before the alarm renamed every file"

# --- Locked down since the alarm: an encryptor started now, a process of
# its own at 282 files a second on the second decoy folder, is frozen as it
# appears and renames nothing.
locked_count() { find "$work/documents" -name '*.locked' | wc -l; }
"$wine" "$work_dos\\Encryptor.exe" "$work_dos\\documents" 282 0 once >/dev/null 2>&1 &
encryptor_pid=$!
sleep 3
renamed=$(locked_count)
{ kill -9 "$encryptor_pid" && wait "$encryptor_pid"; } 2>/dev/null || true
echo "encryptor started after the alarm: $renamed decoys renamed in 3 s, of 300"
((renamed == 0)) || fail "an encryptor started after the alarm renamed $renamed decoys"
running || fail "the program ended after the encryptor's start"

# --- Once this prefix's server has stopped, its registry file on disk
# holds no autostart value: the removal lasts.
{ kill -9 "$monitor_pid" && wait "$monitor_pid"; } 2>/dev/null || true
monitor_pid=
end_wine
! grep -qF '"Wardkeep Monitor"=' "$prefix/system.reg" ||
  fail "system.reg still holds an autostart value: $(grep -F '"Wardkeep Monitor"=' "$prefix/system.reg")"
echo "shutdown-e2e: passed"
