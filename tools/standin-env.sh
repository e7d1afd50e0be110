# Sourced by the scripts that run Windows programs in a Wine prefix of
# their own whose system32\shutdown.exe is the tests' stand-in, which only
# records its command line in C:\shutdown-record.txt.
tools_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

# standin_prefix PREFIX: makes the prefix where it is missing and points
# Wine at it, with no display; $prefix becomes its absolute path, which is
# all Wine takes.
standin_prefix() {
  prefix=$(realpath -m "$1")
  "$tools_dir/wine-prefix.sh" "$prefix"
  # The stand-in in system32 must win over Wine's builtin shutdown.exe.
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="shutdown.exe=n;mscoree,mshtml="
  unset DISPLAY
}

# install_standin STANDIN_EXE [STANDIN32_EXE]: puts the stand-in in the
# prefix's system32 and, for 32-bit programs under WOW64, a 32-bit one in
# its syswow64, where Windows starts their system32\shutdown.exe from.
install_standin() {
  cp "$1" "$prefix/drive_c/windows/system32/shutdown.exe"
  if [[ -n ${2:-} ]]; then
    [[ -d $prefix/drive_c/windows/syswow64 ]] || {
      echo "install_standin: $prefix has no syswow64" >&2
      return 1
    }
    cp "$2" "$prefix/drive_c/windows/syswow64/shutdown.exe"
  fi
}

# end_wine: ends the prefix's server and every process it runs there,
# frozen or not.
end_wine() {
  "$wineserver" -k 2>/dev/null || true
  timeout 10 "$wineserver" -w 2>/dev/null || true
}

# watcher_bound STANDIN: the bound from a rename to the stand-in's record
# for a guard's change watcher, printed: 100 ms, or three times the
# stand-in's own start (the median of three, from a running Wine program of
# the kind a guard is) where a busy machine makes every step slower. It
# fails where the stand-in cannot time its start.
watcher_bound() {
  local starts=() ms
  for _ in 1 2 3; do
    starts+=("$("$wine" "$1" /wardkeep-time-start 2>/dev/null | tr -d '\r')")
  done
  ms=$(printf '%s\n' "${starts[@]}" | sort -n | sed -n 2p)
  if ! [[ $ms =~ ^[0-9]+$ ]]; then
    echo "the stand-in could not time its own start: ${starts[*]}" >&2
    return 1
  fi
  echo "stand-in start: ${starts[*]} ms" >&2
  echo $((3 * ms > 100 ? 3 * ms : 100))
}
