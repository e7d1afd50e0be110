#!/usr/bin/env bash
# A Debian trixie chroot whose Wine 10 runs 32-bit Windows programs as
# 64-bit Windows does (WOW64), its 32-bit loader under qemu-i386, for a
# machine whose kernel runs no 32-bit code. Made once in a cache folder
# outside the checkout, made again only when missing or broken.
#
# Usage: wow64-chroot.sh make            makes the chroot where it is missing
#        wow64-chroot.sh path            prints the chroot's folder
#        wow64-chroot.sh run CMD [ARG...] runs CMD in the chroot, in the
#                                        current folder, with the checkout
#                                        at the same path inside
# Runs as root (debootstrap, mount, chroot).
set -euo pipefail

checkout=$(cd "$(dirname "$0")/.." && pwd)
cache=${WK_WOW64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/wardkeep/wow64}
root=$cache/root
mirror=${WK_DEBIAN_MIRROR:-http://deb.debian.org/debian}
# Written last into a finished chroot; a change of the recipe below changes
# it, so that an older chroot is made again.
marker_text="wardkeep wow64 chroot 2: trixie, wine wine64 wine32:i386 qemu-user python3-minimal fonts-wqy-microhei, loader under qemu-i386 -0"
marker=$root/.wardkeep-wow64

# The chroot is usable: finished by this recipe, and its Wine and qemu run.
ready() {
  [[ -f $marker && $(<"$marker") == "$marker_text" ]] || return 1
  [[ -x $root/usr/lib/wine/wine.i386-elf && -x $root/usr/bin/qemu-i386 ]] || return 1
  # Wine finds itself through /proc: the probe needs the run's mounts.
  in_chroot "$root" /bin/sh -c '/usr/lib/wine/wine64 --version && /usr/bin/qemu-i386 -version' >/dev/null 2>&1
}

# What every run needs mounted, in the run's own mount namespace: nothing
# leaks into the host's mounts, and all of it goes when the run ends, on
# every way out.
mount_into() {
  local into=$1
  mount -t proc proc "$into/proc"
  local dir
  for dir in /dev /dev/pts /dev/shm; do
    mkdir -p "$into$dir"
    mount --bind "$dir" "$into$dir"
  done
  mkdir -p "$into$checkout"
  mount --bind "$checkout" "$into$checkout"
}

# in_chroot ROOT CMD...: runs CMD in ROOT with the mounts above.
in_chroot() {
  local into=$1
  shift
  unshare --mount --propagation private -- \
    /bin/bash -c "$(declare -f mount_into); checkout=$(printf %q "$checkout"); \
      mount_into $(printf %q "$into") && exec chroot $(printf %q "$into") \"\$@\"" \
    wow64-chroot "$@"
}

# remove_tree DIR: removes a chroot, never what is mounted in it: the
# mounts under it go first, and rm stays on the chroot's own file system.
remove_tree() {
  local dir=$1 mounted
  [[ -e $dir ]] || return 0
  while read -r mounted; do
    umount -l "$mounted" 2>/dev/null || true
  done < <(awk -v dir="$dir" '$2 == dir || index($2, dir "/") == 1 { print $2 }' /proc/mounts | sort -r)
  rm -rf --one-file-system "$dir"
}

make_root() {
  local new=$cache/root.new
  echo "wow64-chroot.sh: making the trixie chroot in $root" >&2
  local started=$SECONDS
  remove_tree "$new"
  mkdir -p "$cache"
  # debootstrap mounts proc and sys into the chroot: in a mount namespace of
  # its own, they never reach the host's mounts and go with it.
  unshare --mount --propagation private -- \
    debootstrap --variant=minbase trixie "$new" "$mirror" >"$cache/debootstrap.log" 2>&1 || {
    tail -20 "$cache/debootstrap.log" >&2
    return 1
  }
  cp -L /etc/resolv.conf "$new/etc/resolv.conf"
  # Keep the chroot small: no documentation, no manual pages, no locales.
  cat >"$new/etc/dpkg/dpkg.cfg.d/01-wardkeep-small" <<'CFG'
path-exclude /usr/share/doc/*
path-exclude /usr/share/man/*
path-exclude /usr/share/info/*
path-exclude /usr/share/locale/*
CFG
  # The i386 post-install helpers print "Exec format error" (no 32-bit
  # code runs here outside Wine's qemu loader); apt still succeeds.
  in_chroot "$new" /bin/sh -euc '
    export DEBIAN_FRONTEND=noninteractive
    dpkg --add-architecture i386
    apt-get update -q
    # python3 times the end-to-end test; the font stands in for Tahoma as
    # on the host (tools/wine-prefix.sh).
    apt-get install -y -q --no-install-recommends wine wine64 wine32:i386 qemu-user \
      python3-minimal fonts-wqy-microhei
    apt-get clean
    rm -rf /var/lib/apt/lists/*
    dpkg-divert --local --rename --divert /usr/lib/wine/wine.i386-elf --add /usr/lib/wine/wine
    # -0 hands the loader its own name as argv[0]; without it Wine
    # "could not exec the wine loader".
    printf "%s\n" "#!/bin/sh" \
      "exec /usr/bin/qemu-i386 -0 /usr/lib/wine/wine /usr/lib/wine/wine.i386-elf \"\$@\"" \
      >/usr/lib/wine/wine
    chmod 755 /usr/lib/wine/wine
  ' >"$cache/install.log" 2>&1 || {
    tail -20 "$cache/install.log" >&2
    return 1
  }
  printf '%s\n' "$marker_text" >"$new/.wardkeep-wow64"
  remove_tree "$root"
  mv "$new" "$root"
  echo "wow64-chroot.sh: made in $((SECONDS - started)) s, $(du -sh "$root" | cut -f1)" >&2
}

ensure() {
  ready && return 0
  mkdir -p "$cache"
  # One maker at a time; a second one waits and finds it made.
  exec {lock}>"$cache/lock"
  flock "$lock"
  ready || make_root
  flock -u "$lock"
  ready || { echo "wow64-chroot.sh: the chroot in $root does not run" >&2; return 1; }
}

if ((EUID != 0)); then
  echo "wow64-chroot.sh: runs as root (debootstrap, mount, chroot)" >&2
  exit 1
fi

case ${1:-} in
  make) ensure ;;
  path) echo "$root" ;;
  run)
    shift
    ensure
    # Back to the current folder inside, which must be under the checkout.
    in_chroot "$root" /bin/sh -c 'cd "$1" && shift && exec "$@"' wow64-run "$PWD" "$@"
    ;;
  *)
    echo "usage: $0 make | path | run CMD [ARG...]" >&2
    exit 2
    ;;
esac
