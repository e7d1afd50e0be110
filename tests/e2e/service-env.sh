# Sourced by the scripts that run the guard service for real (the service's
# end-to-end test, its benchmark), after tools/standin-env.sh's
# standin_prefix: the program installed where the setup puts it, the
# service registered by the program's own registration, boots of the prefix
# and the window program beside the service. Each script sets, before it
# calls these: $drive (the prefix's C:), $work (its decoys' folder there),
# $record (the stand-in's record), $events (where the boot's standard error
# goes, or /dev/null) and $input (a free path for a fifo).
install_dir="$drive/Program Files/Wardkeep Monitor"
exe_dos='C:\Program Files\Wardkeep Monitor\WardkeepMonitor.exe'
window_pid=

now_ms() { echo $(($(date +%s%N) / 1000000)); }
wait_for() { # WITHIN_MS COMMAND...: polls the command until it succeeds
  local within=$1 since
  shift
  since=$(now_ms)
  until "$@"; do
    (($(now_ms) - since < within)) || return 1
    sleep 0.05
  done
}
# The tests' helper (tests/e2e/helper/E2eHelper.cpp), copied into the prefix.
helper() { "$wine" 'C:\helper.exe' "$@" 2>/dev/null | tr -d '\r'; }
service_running() { "$wine" sc query WardkeepMonitor 2>/dev/null | tr -d '\r' | grep -q 'STATE *: 4 *RUNNING'; }
service_gone() { ! helper service-pid >/dev/null; }
# The records of the Event Log so far, one string a line (WINEDEBUG=+eventlog).
record_strings() { grep -a 'eventlog:ReportEventW' "$events" 2>/dev/null || true; }
more_records() { (($(record_strings | grep -c . || true) > $1)); }

# The program where the setup puts it: by the silent setup where one is
# given ($setup_exe), else copied there; the helper beside the prefix's C:;
# and the service registered as the program registers it. The setup has the
# program register it, which the program does only where its location
# check passes, and Wine's never does: the helper then calls the same
# registration.
install_service() { # MONITOR_EXE HELPER_EXE
  cp "$2" "$drive/helper.exe"
  if [[ -n ${setup_exe:-} ]]; then
    "$wine" "$setup_exe" /S /NODECOYS >/dev/null 2>&1 || fail "the silent setup failed"
    [[ -f $install_dir/WardkeepMonitor.exe ]] || fail "the silent setup put no program in $install_dir"
  else
    mkdir -p "$install_dir"
    cp "$1" "$install_dir/WardkeepMonitor.exe"
  fi
  helper register-service "$exe_dos" || fail "the service could not be registered"
}

# A boot of the prefix: its server ended, then started again by one program
# that runs on (a shell waiting for its input), as a logged-on session
# would keep it up: a prefix ends with its last program, and its services
# with it. The automatic service starts as the prefix boots. The decoys
# are all back.
boot() {
  exec 3>&-
  end_wine
  # Wine's boot starts the programs of the Run key, where a window program
  # started here may have put itself: only the service starts by itself.
  sed -i '/^"Wardkeep Monitor"=/d' "$prefix/system.reg"
  find "$work" -name '*.locked' -exec sh -c 'mv "$1" "${1%.locked}"' _ {} \;
  rm -f "$record" "$input"
  mkfifo "$input"
  local lines
  lines=$(record_strings | grep -c . || true)
  WINEDEBUG=-all,+eventlog "$wine" cmd <"$input" >/dev/null 2>>"$events" &
  exec 3>"$input"
  # No other program before the service's start record: the first program
  # boots the prefix, and the services get its standard error.
  if [[ $events != /dev/null ]]; then
    wait_for 15000 more_records "$lines" || fail "no record of the service's start 15 s after the boot"
  fi
  wait_for 15000 service_running || fail "the service is not running after the boot"
  # The watcher opens its folders on its own thread once the service runs.
  sleep 0.5
}

# The window program, started as at a logon. Under Wine its location check
# finds no folder admin-only, so at start it removes the service of its own
# file (as it should where users may replace that file): once it has, the
# service is registered and started again, as it was registered first.
start_window() {
  WINEDEBUG=-all,+eventlog "$wine" "$exe_dos" /logon >/dev/null 2>>"$events" &
  window_pid=$!
  wait_for 15000 helper window || fail "the window program made no window"
  wait_for 10000 service_gone || fail "the window program did not remove the service of its unsafe file"
  helper register-service "$exe_dos" || fail "the service could not be registered again"
  "$wine" sc start WardkeepMonitor >/dev/null 2>&1 || true
  wait_for 10000 service_running || fail "the service did not start again"
  sleep 0.5
}

end_window() {
  [[ -n $window_pid ]] || return 0
  { kill -9 "$window_pid" && wait "$window_pid"; } 2>/dev/null || true
  window_pid=
}

# Ends everything of the run; the prefix keeps no decoy to miss.
end_services_run() {
  exec 3>&-
  end_window
  end_wine
  rm -rf "$work" "$record" "$drive/helper.exe" "$install_dir" "$input"
}
