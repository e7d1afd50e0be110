# Sourced after standin-env.sh by what places files on a prefix's fixed
# drives (the placed decoys' tests and benchmark): under Wine, Z: is the
# host's root, and the profile's Desktop, Documents, Pictures, Music and
# Videos may be links to the host user's own folders. own_drives leaves the
# prefix with drives that are folders of its own:
#   C: the prefix's drive_c, its users' shell folders plain folders;
#   D: drive_d, a fixed drive; E: drive_e, a removable one (for the cases
#   that must place nothing there); no Z:.
# The programs then run from C:, copied there by own_drives_copy.
own_drives() {
  end_wine
  rm -f "$prefix/dosdevices/z:"
  mkdir -p "$prefix/drive_d" "$prefix/drive_e"
  ln -sfn ../drive_d "$prefix/dosdevices/d:"
  ln -sfn ../drive_e "$prefix/dosdevices/e:"
  local folder
  for folder in "$prefix"/drive_c/users/*/{Desktop,Documents,"My Documents",Pictures,"My Pictures",Music,"My Music",Videos,"My Videos",Downloads}; do
    if [[ -L $folder ]]; then
      rm -f "$folder"
      mkdir -p "$folder"
    fi
  done
  local reg
  reg=$(mktemp --suffix=.reg)
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]\r\n"d:"="hd"\r\n"e:"="floppy"\r\n' >"$reg"
  cp "$reg" "$prefix/drive_c/own-drives.reg"
  rm -f "$reg"
  "$wine" regedit /S 'C:\own-drives.reg' >/dev/null 2>&1
  rm -f "$prefix/drive_c/own-drives.reg"
  end_wine
  # No link to the host may be left on any of its drives.
  if find "$prefix/drive_c/users" "$prefix/drive_d" "$prefix/drive_e" -maxdepth 3 -type l | grep -q .; then
    echo "own_drives: links to outside the prefix remain:" >&2
    find "$prefix/drive_c/users" "$prefix/drive_d" "$prefix/drive_e" -maxdepth 3 -type l >&2
    return 1
  fi
  [[ ! -e $prefix/dosdevices/z: ]]
}

# own_drives_copy FILE...: copies the files into C:\own, from where they run.
own_drives_copy() {
  mkdir -p "$prefix/drive_c/own"
  cp "$@" "$prefix/drive_c/own/"
}
