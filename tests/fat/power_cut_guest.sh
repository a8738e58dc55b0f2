#!/bin/sh
# The init of the user-mode Linux guest that tests/fat/power_cut.sh boots once
# a round. Its root is the host's file tree; $TESSARON_FAT_WORK/conf says what
# to do (shell assignments: TYPE, OPTIONS, PROBE, TOOL, DRIVES, CHECK, LOOP;
# TOOL is the built tests/fat/power_cut_drives.cc):
#
# - CHECK=yes: /dev/ubda holds the drives of the last round, as the power cut
#   left them. Mount it; TOOL checks each target and runs the probe once more
#   on every drive; the kernel's driver must say nothing but that the volume
#   was not unmounted or its journal replayed. Unmount. The findings go to
#   $work/check, ending in "checked".
# - LOOP=yes: mount /dev/ubdb (freshly made), lay out the drives, sync, write
#   $work/looping, then run the probe on one drive after another, round and
#   round, each run's status in $work/loop.log, until the host cuts the power
#   (kills the whole guest). With AIM=DRIVE:K, the first run on DRIVE is held
#   just after its K-th rename, and $work/aimed written for the host to cut
#   then.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
work=$TESSARON_FAT_WORK
. "$work/conf"
echo booted >"$work/booted"
mount -t proc proc /proc

if [ "$TYPE" != ext4 ]; then
  modules=/usr/lib/uml/modules/$(uname -r)/kernel/fs
  for module in nls/nls_cp437 nls/nls_iso8859-1 fat/fat fat/vfat fat/msdos; do
    insmod "$modules/$module.ko" 2>>"$work/check" ||
      echo "cannot load $module" >>"$work/check"
  done
fi

# The kernel's messages about file systems since the last call, less what a
# power cut itself makes it say at mount.
kernel_complaints() {
  dmesg -c 2>/dev/null | grep -E 'FAT-fs|EXT4-fs|JBD2|I/O error|read-only' |
    grep -v -E 'Volume was not properly unmounted|recovery complete|mounted filesystem|unmounting filesystem|recovering journal|orphan|Quota mode'
}

if [ "$CHECK" = yes ]; then
  mkdir -p /mnt-check
  dmesg -c >/dev/null 2>&1
  if mount -t "$TYPE" -o "$OPTIONS" /dev/ubda /mnt-check 2>>"$work/check"; then
    "$TOOL" check /mnt-check "$work/expect" "$DRIVES" "$PROBE" \
      "$work/loop.log.last" >"$work/check.log" 2>&1
    grep '^FOUND ' "$work/check.log" >>"$work/check"
    complaints=$(kernel_complaints)
    [ -z "$complaints" ] || echo "the kernel: $complaints" >>"$work/check"
    umount /mnt-check 2>>"$work/check" || echo "cannot unmount" >>"$work/check"
  else
    echo "cannot mount the image of the last round" >>"$work/check"
  fi
  echo checked >>"$work/check"
fi

if [ "$LOOP" = yes ]; then
  mkdir -p /mnt-loop
  if mount -t "$TYPE" -o "$OPTIONS" /dev/ubdb /mnt-loop 2>>"$work/guest.log" &&
      "$TOOL" lay-out /mnt-loop "$work/expect" "$DRIVES" 2>>"$work/guest.log"; then
    echo looping >"$work/looping"
    if [ -n "${AIM:-}" ]; then
      "$TOOL" loop /mnt-loop "$DRIVES" "$PROBE" "$work/loop.log" "$AIM" "$work/aimed"
    else
      "$TOOL" loop /mnt-loop "$DRIVES" "$PROBE" "$work/loop.log"
    fi
  fi
  cat "$work/guest.log" >"$work/loop-failed"
  echo "the loop ended" >>"$work/loop-failed"
fi

sync
echo o >/proc/sysrq-trigger
sleep 60
