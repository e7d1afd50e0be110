#!/usr/bin/env bash
# The program's own decoys on a whole system, in a Wine prefix whose drives
# are its own folders (tools/own-drives.sh: C: with the profiles, D: a
# fixed drive, E: a removable one, no Z:): what the setup's /place-decoys
# places where, what it never touches, and that /remove-decoys and the
# uninstaller leave nothing of it behind, and a changed one in place; the
# same for the Windows Installer package, whose guard service runs while
# they are placed and removed.
# Usage: placed-e2e.sh PREFIX WardkeepMonitor.exe ShutdownStandIn.exe [SETUP.exe [PACKAGE.msi]]
set -euo pipefail
source "$(dirname "$0")/../../tools/standin-env.sh"
source "$(dirname "$0")/../../tools/own-drives.sh"
standin_prefix "$1"
msi=${5:-}
# The prefix stays between runs: a package a failed run left installed
# would start its service at the next boot, which guards what it placed.
finish() {
  cd "$prefix/drive_c"
  [[ -z $msi ]] || "$wine" msiexec /x 'C:\own\package.msi' /qn >/dev/null 2>&1 || true
  end_wine
}
trap finish EXIT
trap 'exit 130' INT TERM
own_drives
install_standin "$3"
own_drives_copy "$2"
monitor='C:\own\'"$(basename "$2")"
setup=${4:-}
fail() { echo "placed-e2e: $*" >&2; exit 1; }
# Wine starts in the current folder, which must be one of its drives'.
cd "$prefix/drive_c"
# The uninstaller's process may end after wine returns: until the prefix's
# processes have all ended.
uninstall() {
  "$wine" 'C:\Program Files\Wardkeep Monitor\uninstall.exe' /S '_?=C:\Program Files\Wardkeep Monitor' ||
    fail "the uninstaller failed"
  timeout 60 "$wineserver" -w
}

drive_c=$prefix/drive_c
profiles=()
for user in "$drive_c"/users/*; do
  [[ $(basename "$user") == Public ]] || profiles+=("$user")
done
((${#profiles[@]} > 0)) || fail "no profile in $drive_c/users"
places=()
for user in "${profiles[@]}"; do
  for folder in Desktop Documents Pictures Music Videos; do
    mkdir -p "$user/$folder"
    places+=("$user/$folder")
  done
  mkdir -p "$user/Downloads"
done
places+=("$drive_c" "$prefix/drive_d")
never=("${profiles[@]/%//Downloads}" "$prefix/drive_e")

# What a place holds of the program's: its entries beginning with "!".
placed_in() { find "$1" -maxdepth 1 -mindepth 1 -name '!*' | sort; }

expect_placed() {
  local place entries files folders
  for place in "${places[@]}"; do
    entries=$(placed_in "$place")
    files=$(find "$place" -maxdepth 1 -mindepth 1 -name '!*' -type f | wc -l)
    folders=$(find "$place" -maxdepth 1 -mindepth 1 -name '!*' -type d | wc -l)
    [[ $files == 1 && $folders == 1 ]] || fail "$place: want one file and one folder, have: $entries"
    inside=$(find "$place"/\!*/ -mindepth 1 -type f | wc -l)
    [[ $inside == 2 ]] || fail "$place: the folder holds $inside files"
  done
  for place in "${never[@]}"; do
    [[ -z $(find "$place" -mindepth 1 -name '!*') ]] || fail "placed where never: $place"
  done
}

expect_none() {
  local place
  for place in "${places[@]}" "${never[@]}"; do
    [[ -z $(placed_in "$place") ]] || fail "left after $1 in $place: $(placed_in "$place")"
  done
}

# 1. The setup's arguments, the program alone.
"$wine" "$monitor" /place-decoys || fail "/place-decoys failed: $?"
expect_placed
"$wine" "$monitor" /place-decoys || fail "a second /place-decoys failed"
expect_placed  # placed once
"$wine" "$monitor" /remove-decoys || fail "/remove-decoys left some: $?"
expect_none /remove-decoys
echo "placed-e2e: /place-decoys and /remove-decoys: ok"

# 2. A decoy the user changed stays, and the exit code counts it.
"$wine" "$monitor" /place-decoys
changed=$(find "${places[0]}" -maxdepth 1 -name '!*' -type f)
printf 'mine now' >>"$changed"
set +e
"$wine" "$monitor" /remove-decoys
stayed=$?
set -e
[[ $stayed == 1 ]] || fail "/remove-decoys with a changed decoy: exit $stayed, want 1"
[[ -f $changed ]] || fail "the changed decoy was removed"
rm -f "$changed"
echo "placed-e2e: a changed decoy stays: ok"

# 3. The setup places them by default, and its uninstaller removes them.
if [[ -n $setup ]]; then
  cp "$setup" "$drive_c/own/setup.exe"
  "$wine" 'C:\own\setup.exe' /S || fail "the silent setup failed"
  expect_placed
  uninstall
  expect_none "the uninstaller"
  "$wine" 'C:\own\setup.exe' /S /NODECOYS || fail "the silent setup /NODECOYS failed"
  expect_none "/NODECOYS"
  uninstall
  echo "placed-e2e: the setup places them, /NODECOYS and the uninstaller leave none: ok"
fi

# 4. The package places them by default, once its service runs, NODECOYS=1
# leaves them out, and its removal takes them away (the service paused).
# Wine runs the package's deferred actions as the prefix's one user, where
# Windows runs them as LocalSystem: the profiles placed are this prefix's.
if [[ -n $msi ]]; then
  cp "$msi" "$drive_c/own/package.msi"
  msiexec() { "$wine" msiexec "$@" /qn || fail "msiexec $* failed: $?"; }
  record=$drive_c/shutdown-record.txt
  rm -f "$record"
  msiexec /i 'C:\own\package.msi'
  expect_placed
  msiexec /x 'C:\own\package.msi'
  expect_none "the package's removal"
  msiexec /i 'C:\own\package.msi' NODECOYS=1
  expect_none NODECOYS=1
  msiexec /x 'C:\own\package.msi'
  [[ ! -e $record ]] || fail "the alarm was raised: $(cat "$record")"
  echo "placed-e2e: the package places them, NODECOYS=1 and its removal leave none: ok"
fi
