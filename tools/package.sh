#!/usr/bin/env bash
# Builds the shipped 32-bit program and what is handed out of it, in
# build/package/: the setup, WardkeepMonitor-<version>-setup.exe, the
# Windows Installer package, WardkeepMonitor-<version>.msi, and the
# portable zip, WardkeepMonitor-<version>-portable.zip (the program and a
# short read-me). The version is the one in the file VERSION.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target setup msi_package

version=$(head -n 1 VERSION)
out=build/package
setup=build/win32/WardkeepMonitor-$version-setup.exe
msi=build/win32/WardkeepMonitor-$version.msi
for built in "$setup" "$msi"; do
  [[ -f $built ]] || { echo "package.sh: no $built" >&2; exit 1; }
done
mkdir -p "$out"
cp "$setup" "$msi" "$out/"

# The zip: the program and the read-me with Windows line ends.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp build/win32/WardkeepMonitor.exe "$stage/"
sed 's/$/\r/' installer/portable-readme.txt >"$stage/README.txt"
zip=$PWD/$out/WardkeepMonitor-$version-portable.zip
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip WardkeepMonitor.exe README.txt)

echo "package.sh: $out/WardkeepMonitor-$version-setup.exe"
echo "package.sh: $out/WardkeepMonitor-$version.msi"
echo "package.sh: $out/WardkeepMonitor-$version-portable.zip"
