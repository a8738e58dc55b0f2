#!/bin/sh
# The benchmark (bench/harness.cc: the probe against the cost floor, runs
# alternating) on a real FAT drive: boots a user-mode Linux guest, as
# tests/fat/run.sh does, whose init is this same script; it mounts a vfat
# image and runs the harness with its drives there, so every sync is the FAT
# driver's. The guest's disk is a file on the host, so a sync costs what the
# host's page cache makes it cost: the figures compare orders of calls, not
# disks.
# Usage: bench/fat_run.sh BUILD_DIR [ENTRIES...]   (default: 10 1000000)
set -u
if [ -n "${TESSARON_FAT_BENCH:-}" ]; then
  # In the guest.
  PATH=/usr/sbin:/usr/bin:/sbin:/bin
  export PATH
  work=$TESSARON_FAT_BENCH
  . "$work/conf"
  mount -t proc proc /proc
  modules=/usr/lib/uml/modules/$(uname -r)/kernel/fs
  for module in nls/nls_cp437 nls/nls_iso8859-1 fat/fat fat/vfat; do
    insmod "$modules/$module.ko"
  done
  mkdir -p /mnt-bench
  mount -t vfat /dev/ubda /mnt-bench &&
    "$BUILD/bench/bench_harness" "$BUILD/tessaron-probe" \
      "$BUILD/bench/bench_floor" /mnt-bench $ENTRIES
  echo "exit status $?"
  umount /mnt-bench
  sync
  echo o >/proc/sysrq-trigger
  sleep 60
fi

build=$(cd "$1" && pwd)
shift
[ $# -gt 0 ] || set -- 10 1000000
uml=${TESSARON_UML:-$(command -v linux.uml || true)}
[ -n "$uml" ] || { echo "no linux.uml (Debian package user-mode-linux)"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
work=$build/bench-fat
rm -rf "$work"
mkdir -p "$work/uml"
# Room for both drives at the largest size: sources, targets and a
# temporary file each.
largest=0
for entries in "$@"; do [ "$entries" -gt "$largest" ] && largest=$entries; done
kib=$((largest * (107 + 2 * 245) * 2 / 1024 + 65536))
PATH=$PATH:/usr/sbin:/sbin mkfs.fat -C "$work/bench.img" $kib >/dev/null
{
  echo "BUILD=$build"
  echo "ENTRIES=\"$*\""
} >"$work/conf"
TMPDIR=$work/uml "$uml" mem=768M root=/dev/root rootfstype=hostfs rootflags=/ \
  rw quiet init="$here/fat_run.sh" ubd0="$work/bench.img" con=null \
  con0=null,fd:1 uml_dir="$work/uml" TESSARON_FAT_BENCH="$work" \
  </dev/null 2>&1 | grep -v -E 'tempdir|SELinux|mmapper|sysrq|reboot'
rm -rf "$work"
