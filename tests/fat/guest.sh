#!/bin/sh
# The init of the user-mode Linux guest that tests/fat/run.sh boots. The
# guest's root is the host's own file tree, so the test programs run in
# place. It loads the FAT drivers, mounts each image (ubda with msdos, ubdb
# with vfat), runs the test commands listed in $TESSARON_FAT_WORK/plan with
# TMPDIR on the mount, writes one status line per command to
# $TESSARON_FAT_WORK/results, and powers the guest off.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
work=$TESSARON_FAT_WORK
results=$work/results

echo booted > "$work/booted"
mount -t proc proc /proc

modules=/usr/lib/uml/modules/$(uname -r)/kernel/fs
for module in nls/nls_cp437 nls/nls_iso8859-1 fat/fat fat/vfat fat/msdos; do
  if ! insmod "$modules/$module.ko" 2>>"$work/guest.log"; then
    echo "no-drivers $module" >>"$results"
    break
  fi
done

if ! grep -q no-drivers "$results" 2>/dev/null; then
  for kind in msdos vfat; do
    case $kind in msdos) device=/dev/ubda ;; vfat) device=/dev/ubdb ;; esac
    mount_point=$work/mnt-$kind
    mkdir -p "$mount_point"
    if ! mount -t $kind -o fmask=0133,dmask=0022 $device "$mount_point" \
        2>>"$work/guest.log"; then
      echo "$kind mount 1" >>"$results"
      continue
    fi
    number=0
    while IFS= read -r command; do
      number=$((number + 1))
      log=$work/$kind-$number.log
      echo "\$ $command" >"$log"
      # The command line is the plan's, split at blanks.
      (cd "$work" && TMPDIR=$mount_point $command) >>"$log" 2>&1
      echo "$kind $number $?" >>"$results"
    done <"$work/plan"
    # Every scratch drive is gone again.
    left=$(ls -A "$mount_point")
    [ -z "$left" ] || echo "$kind left-over 1 $left" >>"$results"
    umount "$mount_point" || echo "$kind umount 1" >>"$results"
  done
fi

echo "end" >>"$results"
sync
echo o >/proc/sysrq-trigger
sleep 60
