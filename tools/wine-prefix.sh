#!/usr/bin/env bash
# Makes a throw-away Wine prefix for the tests: 64-bit, null graphics driver
# (no display needed), Tahoma falling back to an installed CJK font.
# Usage: wine-prefix.sh PREFIX [x11]
set -eu
# Wine takes only an absolute WINEPREFIX.
prefix=$(realpath -m "$1")
driver=${2:-null}
stamp="$prefix/.wardkeep-$driver"
# Drive F: is a folder of the prefix, so that fixed paths on F: (the web
# tools' "f:\myip.html") are real in tests.
map_drive_f() {
  mkdir -p "$prefix/drive_f" "$prefix/dosdevices"
  ln -sfn ../drive_f "$prefix/dosdevices/f:"
}
if [ -f "$stamp" ]; then
  map_drive_f
  exit 0
fi
wine=/usr/lib/wine/wine64
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
rm -rf "$prefix"
mkdir -p "$prefix"
"$wine" wineboot -i >/dev/null 2>&1 || true
reg=$(mktemp --suffix=.reg)
cjk="WenQuanYi Micro Hei"
cat > "$reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]
"Graphics"="$driver"

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"Tahoma"="$cjk"
"新細明體"="$cjk"
"PMingLiU"="$cjk"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]
"Tahoma"=hex(7):77,00,71,00,79,00,2d,00,6d,00,69,00,63,00,72,00,6f,00,68,00,65,00,69,00,2e,00,74,00,74,00,63,00,2c,00,$(printf '%s' "$cjk" | iconv -t UTF-16LE | od -An -tx1 | tr -s ' \n' ',' | sed 's/^,//;s/,$//'),00,00,00,00
REG
"$wine" regedit /S "$reg" >/dev/null 2>&1
rm -f "$reg"
/usr/lib/wine/wineserver -w
map_drive_f
touch "$stamp"
