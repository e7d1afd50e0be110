#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the scripts in
# tools/ need. Quick when everything is there: apt runs only when a package
# is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang googletest
  # libFuzzer's runtime for clang -fsanitize=fuzzer
  libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  # the setup (tools/package.sh), and the manual of its script language
  nsis nsis-doc
  # the Windows Installer package (tools/package.sh), and msiinfo to look
  # into it
  wixl msitools
  # running the Windows programs (64-bit Wine only, never wine32)
  wine64
  libxrender1 libxrandr2 libxcursor1 libxi6 libxinerama1 libxcomposite1
  libxfixes3 libxxf86vm1
  fonts-wqy-microhei
  # the loopback peers of the mail and DNS tests (tests/panels/peers.py)
  python3-aiosmtpd dnsmasq-base
  # a display for run.sh and screenshot.sh, and the tools to look at it
  xvfb xauth x11-utils x11-apps xdotool imagemagick x11vnc
  # the end-to-end test's timing
  python3
  # the Debian trixie chroot where the 32-bit build runs under WOW64
  # (tools/wow64-chroot.sh)
  debootstrap
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
  [[ $status == ii* ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup.sh: installing ${missing[*]}"
sudo=()
if ((EUID != 0)); then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
