#!/usr/bin/env bash
# Builds the shipped 32-bit program and what is handed out of it, in
# build/package/: the setup, WardkeepMonitor-<version>-setup.exe, and the
# portable zip, WardkeepMonitor-<version>-portable.zip (the program and a
# short read-me). The version is the one in the file VERSION.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target setup

version=$(head -n 1 VERSION)
out=build/package
setup=build/win32/WardkeepMonitor-$version-setup.exe
[[ -f $setup ]] || { echo "package.sh: no $setup" >&2; exit 1; }
mkdir -p "$out"
cp "$setup" "$out/"

# The zip: the program and the read-me with Windows line ends.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp build/win32/WardkeepMonitor.exe "$stage/"
sed 's/$/\r/' installer/portable-readme.txt >"$stage/README.txt"
zip=$PWD/$out/WardkeepMonitor-$version-portable.zip
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip WardkeepMonitor.exe README.txt)

echo "package.sh: $out/WardkeepMonitor-$version-setup.exe"
echo "package.sh: $out/WardkeepMonitor-$version-portable.zip"
