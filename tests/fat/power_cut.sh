#!/usr/bin/env bash
# Power cuts during converting runs, on vfat, msdos and ext4. Each round
# boots a user-mode Linux guest (tests/fat/power_cut_guest.sh) that lays out
# drives on a fresh image and converts one after another, round and round,
# and cuts its power at a seeded moment: the whole guest (its process group)
# is killed, so whatever its kernel had not yet written to the image is lost,
# as in a real cut. Then:
#
# - fsck (fsck.fat -n, e2fsck -fn after the journal is replayed) must find
#   nothing but what a cut itself leaves: the dirty bit, a journal to replay,
#   clusters that no file holds;
# - in the next round's guest, every target is old or new, both are new on a
#   drive where a run had exited 2, the probe runs once more on every drive
#   and all is new, nothing is left, and the kernel's driver says nothing;
# - fsck again.
#
# Usage: power_cut.sh WORK_DIR PROBE TOOL [TYPE...]   (TOOL: the built
# tests/fat/power_cut_drives.cc; TYPE: vfat, msdos, ext4; default all three)
# Knobs (environment): TESSARON_POWER_CUTS, rounds on each file system
# (default 6); TESSARON_POWER_CUT_SEED, the seed of the moments (default: from
# the clock; printed); TESSARON_POWER_CUT_FIRST, the first round's number (to
# replay one: the seed and that round give the same moment);
# TESSARON_POWER_CUT_SPAN, the span in milliseconds after the loop starts in
# which the cut falls (default 1500); TESSARON_POWER_CUT_AIM, which rounds are
# aimed ("none" by default, "alternate" for every second round, or "all"):
# an aimed round's cut falls on a seeded drive's first run just after a
# seeded one of its two renames, while the target's file and directory are
# still to be synced and the old target is still held (strace holds the
# probe there), where a timed cut seldom falls. The first aimed round, and
# every third after it, falls just after the first rename on a drive that
# holds a killed run's temporary file, whose removal comes just before.
# Exit status: 0 passed, 1 failed, 77 skipped (the guest cannot run here).
set -u

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*"
  exit 1
}

[ $# -ge 3 ] || fail "usage: power_cut.sh WORK_DIR PROBE TOOL [TYPE...]"
work=$1
probe=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
tool=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
shift 3
[ $# -gt 0 ] || set -- vfat msdos ext4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

uml=${TESSARON_UML:-$(command -v linux.uml || true)}
[ -n "$uml" ] && [ -x "$uml" ] ||
  skip "no linux.uml to boot (Debian package user-mode-linux)"
[ -d /usr/lib/uml/modules ] ||
  skip "no modules for linux.uml in /usr/lib/uml/modules"
PATH=$PATH:/usr/sbin:/sbin
for needed in mkfs.fat fsck.fat mkfs.ext4 e2fsck insmod setsid; do
  command -v $needed >/dev/null ||
    skip "no $needed (Debian packages dosfstools, e2fsprogs, kmod, util-linux)"
done
case "$work:$here:$probe:$tool" in
  *[!A-Za-z0-9/._+:-]*) fail "the work, source and probe paths must be plain" ;;
esac

rounds=${TESSARON_POWER_CUTS:-6}
seed=${TESSARON_POWER_CUT_SEED:-$(($(date +%s) % 100000))}
first=${TESSARON_POWER_CUT_FIRST:-1}
span=${TESSARON_POWER_CUT_SPAN:-1500}
aim=${TESSARON_POWER_CUT_AIM:-none}
drives=18
case $aim in
  alternate | all | none) ;;
  *) fail "TESSARON_POWER_CUT_AIM is alternate, all or none, not $aim" ;;
esac
[ "$aim" = none ] || [ -x /usr/bin/strace ] ||
  skip "no /usr/bin/strace to aim the cuts with (Debian package strace)"
echo "power cuts: seed $seed, rounds $first to $((first + rounds - 1)) on $*," \
  "each within $span ms of the loop's start, or aimed ($aim)"

rm -rf "$work"
mkdir -p "$work" || fail "cannot make $work"
work=$(cd "$work" && pwd)

# What the guest compares with: each kind's sources and new targets (from an
# uncut run of the probe here), and the earlier targets.
expect=$work/expect
mkdir -p "$expect/small/QVR" "$expect/big/QVR" "$expect/old" "$expect/tmp"
cp "$root"/sample/drive/QVR/* "$expect/small/QVR/"
cp "$root"/sample/drive/QVR/* "$expect/big/QVR/"
awk 'BEGIN {
  printf "HEADR"
  for (i = 0; i < 2000; i++)
    printf "%-106.106s\n", "entry " i " of a long start list: C:\\APPS\\PROGRAM" i ".EXE"
}' >"$expect/big/QVR/STRTLIST.LD4"
for kind in small big; do
  rm -rf "$expect/tmp/QVR"
  cp -r "$expect/$kind/QVR" "$expect/tmp/"
  "$probe" -C "$expect/tmp" >/dev/null
  [ $? = 2 ] || fail "the probe does not convert the $kind drive here"
  mkdir -p "$expect/$kind/new"
  cp "$expect/tmp/QVR/EZUSEROP.LD4" "$expect/tmp/QVR/EZSTRTLT.LD4" "$expect/$kind/new/"
done
rm -rf "$expect/tmp"
head -c 3000 /dev/zero | tr '\0' o >"$expect/old/EZUSEROP.LD4"
printf 'old start list\n' >"$expect/old/EZSTRTLT.LD4"

# The n-th number of the seeded sequence, below 2^31.
random() {
  awk -v seed="$seed" -v n="$1" 'BEGIN {
    x = seed % 2147483648
    for (i = 0; i <= n % 1000 + 3; i++) x = (x * 1103515245 + 12345) % 2147483648
    print int(x / 65536) }'
}

make_image() {  # TYPE IMAGE
  rm -f "$2"
  case $1 in
    ext4) truncate -s 64M "$2" && mkfs.ext4 -q -F "$2" >/dev/null 2>&1 ;;
    *) mkfs.fat -C "$2" 65536 >/dev/null ;;
  esac
}

# fsck of IMAGE: prints what it found beyond what a cut itself leaves.
check_image() {  # TYPE IMAGE LOG_SUFFIX
  case $1 in
    ext4)
      # The journal is replayed on a copy, as the next mount would; then
      # every pass must be clean.
      cp --sparse=always "$2" "$2.fsck"
      e2fsck -fy "$2.fsck" >"$2.$3" 2>&1
      status=$?
      e2fsck -fn "$2.fsck" >"$2.fsck2.log" 2>&1 || cat "$2.fsck2.log"
      grep -v -E '^(Pass [1-5]|e2fsck [0-9]|.*: recovering journal|.*: clean|.*[0-9]+/[0-9]+ files .* blocks$|Clearing orphaned inode|Truncating orphaned inode|Setting free (inodes|blocks) count|Free (blocks|inodes) count wrong|Fix\? yes$|$|.*: \*\*\*\*\* FILE SYSTEM WAS MODIFIED \*\*\*\*\*$)' \
        "$2.$3"
      [ $status -le 1 ] || echo "e2fsck -fy exited $status"
      rm -f "$2.fsck" "$2.fsck2.log"
      ;;
    *)
      fsck.fat -n "$2" >"$2.$3" 2>&1
      grep -v -E '^(fsck\.fat [0-9]|Dirty bit is set\. Fs was not properly unmounted and some data may be corrupt\.| Automatically removing dirty bit\.|Leaving filesystem unchanged\.|FATs differ but appear to be intact\.|  Using first FAT\.|Reclaimed [0-9]+ unused clusters? \([0-9]+ bytes\)( in [0-9]+ chains?)?\.|.*: [0-9]+ files, [0-9]+/[0-9]+ clusters$|$)' \
        "$2.$3"
      ;;
  esac
}

options_of() {
  case $1 in
    ext4) echo defaults ;;
    *) echo fmask=0133,dmask=0022 ;;
  esac
}

# Whether round $1 is aimed.
aimed() {
  case $aim in
    all) true ;;
    none) false ;;
    *) [ $(($1 % 2)) = 0 ] ;;
  esac
}

# Where aimed round $1 cuts, from its seeded MOMENT $2: DRIVE:K. The first
# of every three aimed rounds takes a leftover drive (every sixth, from the
# sixth: power_cut_drives.cc) and its first rename.
aim_of() {
  case $aim in
    all) nth=$1 ;;
    *) nth=$(($1 / 2)) ;;
  esac
  if [ $((nth % 3)) = 1 ]; then
    echo $((($2 % (drives / 6) + 1) * 6)):1
  else
    echo $(($2 % drives + 1)):$(($2 / drives % 2 + 1))
  fi
}

# Boots the guest once: CHECK the image $1 (or "" for none), LOOP on $2 (or
# ""), cut at MOMENT $3 ms after the loop starts, or where AIM $4 (DRIVE:K)
# says. Prints the guest's check.
boot() {
  check=$1 loop=$2 moment=$3 aim_at=${4:-}
  rm -f "$work/booted" "$work/looping" "$work/check" "$work/check.log" \
    "$work/loop.log" "$work/loop.log.err" "$work/loop-failed" "$work/guest.log" \
    "$work/aimed"
  [ -n "$check" ] || check=$work/none.img
  [ -n "$loop" ] || loop=$work/none.img
  [ -f "$work/none.img" ] || truncate -s 1M "$work/none.img"
  {
    echo "TYPE=$type"
    echo "OPTIONS=$(options_of "$type")"
    echo "PROBE=$probe"
    echo "TOOL=$tool"
    echo "DRIVES=$drives"
    [ "$check" != "$work/none.img" ] && echo CHECK=yes || echo CHECK=no
    [ "$loop" != "$work/none.img" ] && echo LOOP=yes || echo LOOP=no
    echo "AIM=$aim_at"
  } >"$work/conf"
  mkdir -p "$work/uml"
  TMPDIR=$work/uml setsid "$uml" mem=256M root=/dev/root rootfstype=hostfs \
    rootflags=/ rw quiet init="$here/power_cut_guest.sh" \
    ubd0="$check" ubd1="$loop" con=null con0=null,fd:1 \
    uml_dir="$work/uml" TESSARON_FAT_WORK="$work" \
    </dev/null >"$work/console.log" 2>&1 &
  guest=$!
  disown $guest  # killed on purpose: no word of it from the shell
  waited=0
  if [ "$loop" != "$work/none.img" ]; then
    while [ ! -f "$work/looping" ] && [ ! -f "$work/loop-failed" ] &&
        kill -0 $guest 2>/dev/null && [ $waited -lt 6000 ]; do
      sleep 0.01
      waited=$((waited + 1))
    done
    if [ -f "$work/looping" ] && [ -n "$aim_at" ]; then
      while [ ! -f "$work/aimed" ] && [ ! -f "$work/loop-failed" ] &&
          kill -0 $guest 2>/dev/null && [ $waited -lt 6000 ]; do
        sleep 0.01
        waited=$((waited + 1))
      done
    elif [ -f "$work/looping" ]; then
      sleep "$(awk -v m="$moment" 'BEGIN { printf "%.3f", m / 1000 }')"
    fi
    kill -KILL -- -$guest 2>/dev/null
  fi
  # Until every process of the guest has gone, the image may still change:
  # first the guest itself (powered off, or killed above), then the rest of
  # its process group.
  waited=0
  while kill -0 $guest 2>/dev/null && [ $waited -lt 12000 ]; do
    sleep 0.01
    waited=$((waited + 1))
  done
  kill -KILL -- -$guest 2>/dev/null
  waited=0
  while kill -0 -- -$guest 2>/dev/null && [ $waited -lt 1000 ]; do
    sleep 0.01
    waited=$((waited + 1))
  done
  if [ ! -f "$work/booted" ]; then
    tail -n 20 "$work/console.log"
    skip "linux.uml did not boot"
  fi
  if [ "$loop" != "$work/none.img" ] && [ ! -f "$work/looping" ]; then
    echo "the loop did not start: $(cat "$work/loop-failed" 2>/dev/null)"
    tail -n 20 "$work/console.log"
  fi
}

failed=0
started=$(date +%s)
for type in "$@"; do
  case $type in
    vfat | msdos | ext4) ;;
    *) fail "unknown file system type $type" ;;
  esac
  previous=
  round=$first
  last=$((first + rounds - 1))
  cuts=0
  hits=0
  while :; do
    image=
    moment=0
    aim_at=
    if [ $round -le $last ]; then
      image=$work/$type-$round.img
      make_image "$type" "$image" || fail "cannot make $image"
      moment=$(($(random "$round") % span))
      if aimed $round; then
        aim_at=$(aim_of "$round" "$moment")
      fi
    fi
    [ -n "$previous" ] || [ -n "$image" ] || break
    rm -f "$work/loop.log.last"
    [ -f "$work/loop.log" ] && mv "$work/loop.log" "$work/loop.log.last"
    boot "$previous" "$image" "$moment" "$aim_at"
    if [ -n "$previous" ]; then
      # The last round's image: what the next run found there, then fsck.
      found=$(grep -v '^checked$' "$work/check" 2>/dev/null | sed 's/^FOUND //')
      grep -q '^checked$' "$work/check" 2>/dev/null ||
        found="$found
the check of the drives did not finish"
      again=$(check_image "$type" "$previous" fsck-next.log)
      [ -z "$again" ] || found="$found
fsck after the next run: $again"
      if [ -n "$found" ]; then
        failed=1
        echo "FAILED on $type, round $((round - 1)), cut $previous_moment ms into the loop (seed $seed):"
        echo "$previous_cut" | sed 's/^/  /'
        echo "$found" | sed 's/^/  /'
        grep -v -e '^FOUND ' -e 'EZUSEROP.LD4 new EZSTRTLT.LD4 new$' "$work/check.log" 2>/dev/null | sed 's/^/  what the cut left: /'
        mv "$previous" "$previous.failed"
      else
        rm -f "$previous" "$previous".fsck-*.log
      fi
    fi
    [ -n "$image" ] || break
    runs=$(wc -l <"$work/loop.log" 2>/dev/null || echo 0)
    previous_cut="the cut came after $runs runs; the run under way: $(tail -n 1 "$work/loop.log" 2>/dev/null)"
    if [ -n "$aim_at" ]; then
      if [ -f "$work/aimed" ]; then
        hits=$((hits + 1))
        previous_cut="the cut was aimed ($aim_at): just after the rename of $(cat "$work/aimed")"
      else
        failed=1
        echo "FAILED on $type, round $round (seed $seed): the cut aimed at $aim_at missed:" \
          "$(cat "$work/loop-failed" 2>/dev/null)"
      fi
    fi
    first_fsck=$(check_image "$type" "$image" fsck-cut.log)
    if [ -n "$first_fsck" ]; then
      failed=1
      echo "FAILED on $type, round $round, cut $moment ms into the loop (seed $seed): fsck after the cut:"
      echo "$previous_cut" | sed 's/^/  /'
      echo "$first_fsck" | sed 's/^/  /'
      cp "$image" "$image.cut"
    fi
    previous=$image
    previous_moment=$moment
    cuts=$((cuts + 1))
    round=$((round + 1))
  done
  echo "$type: $cuts cuts done, $hits of them aimed just after a rename" \
    "($(($(date +%s) - started)) s so far)"
done
[ $failed = 0 ] || fail "see above; replay one round with TESSARON_POWER_CUT_SEED=$seed TESSARON_POWER_CUT_FIRST=ROUND TESSARON_POWER_CUTS=1; the images are in $work"
echo "all power cuts passed"
