#!/bin/sh
# The init of the user-mode Linux guest that tests/fat/run.sh boots. The
# guest's root is the host's own file tree, so the test programs run in
# place. It loads the FAT drivers; then for each line "NAME TYPE OPTIONS" of
# $TESSARON_FAT_WORK/mounts it mounts the next image (ubda, ubdb, ...) with
# that driver and those options, runs the test commands listed in
# $TESSARON_FAT_WORK/plan with TMPDIR on the mount, and writes one status
# line per command to $TESSARON_FAT_WORK/results. Then it powers off.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
work=$TESSARON_FAT_WORK
results=$work/results

echo booted >"$work/booted"
mount -t proc proc /proc

modules=/usr/lib/uml/modules/$(uname -r)/kernel/fs
drivers=yes
for module in nls/nls_cp437 nls/nls_iso8859-1 fat/fat fat/vfat fat/msdos; do
  if ! insmod "$modules/$module.ko" 2>>"$work/guest.log"; then
    echo "no-drivers $module" >>"$results"
    drivers=no
    break
  fi
done

if [ $drivers = yes ]; then
  devices="a b c d e f g h"
  while read -r name type options; do
    device=/dev/ubd${devices%% *}
    devices=${devices#* }
    mount_point=$work/mnt-$name
    mkdir -p "$mount_point"
    if ! mount -t "$type" -o "$options" "$device" "$mount_point" \
        2>>"$work/guest.log"; then
      echo "$name mount 1" >>"$results"
      continue
    fi
    number=0
    while IFS= read -r command; do
      number=$((number + 1))
      log=$work/$name-$number.log
      echo "\$ $command" >"$log"
      # The command line is the plan's, split at blanks.
      (cd "$work" && TMPDIR=$mount_point $command) >>"$log" 2>&1 </dev/null
      echo "$name $number $?" >>"$results"
    done <"$work/plan"
    # Every scratch drive is gone again.
    left=$(ls -A "$mount_point" | tr "\n" " ")
    [ -z "$left" ] || echo "$name left-over 1 $left" >>"$results"
    umount "$mount_point" || echo "$name umount 1" >>"$results"
  done <"$work/mounts"
fi

echo "end" >>"$results"
sync
echo o >/proc/sysrq-trigger
sleep 60
