#!/usr/bin/env bash
# The one test command: installs what is missing, builds the four presets
# (win64, win32, native, fuzz) and the package, and runs the tests of
# native, fuzz (each target for a minute, two at a time), win64, and of win32 what
# matters for what ships: this machine runs no 32-bit code, so the win32
# build runs as 64-bit Windows runs it (WOW64) in a Debian trixie chroot
# whose Wine runs 32-bit code under qemu (tools/wow64-run.sh), made once
# in ~/.cache/wardkeep/wow64. The win64 build comes first: the win32 tests
# take its 64-bit stand-in shutdown for system32.
# The Windows tests run one after another (no -j): they share a Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh

for preset in win64 win32 native fuzz; do
  echo "== build $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset"
done

# The setup and the portable zip of the shipped build, in build/package/.
echo "== package"
tools/package.sh

failed=()
# Made (some minutes, once) before the timed tests.
echo "== WOW64 chroot"
tools/wow64-chroot.sh make

for preset in native fuzz win64 win32; do
  echo "== test $preset"
  if ! ctest --preset "$preset"; then
    failed+=("$preset")
  fi
done

if ((${#failed[@]} > 0)); then
  echo "test.sh: tests failed in: ${failed[*]}" >&2
  exit 1
fi
echo "test.sh: all tests passed"
