#!/usr/bin/env bash
# The one test command: installs what is missing, builds the four presets
# (win64, win32, native, fuzz) and the package, and runs the tests of
# native, fuzz (each target for a few seconds) and win64.
# The win32 build is compiled but not run: this machine runs no 32-bit code.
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
for preset in native fuzz win64; do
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
