#!/bin/sh
# Runs test programs on real FAT drives: boots a user-mode Linux guest (an
# ordinary process; no privilege and no kernel module on the host) whose
# init, tests/fat/guest.sh, mounts one image with the msdos driver and one
# with vfat (each also with options that change how names are shown) and
# runs each COMMAND with TMPDIR on each mount.
#
# Usage: run.sh WORK_DIR COMMAND...   (a COMMAND is one argument: a program
# and its options, split at blanks)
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

[ $# -ge 2 ] || fail "usage: run.sh WORK_DIR COMMAND..."
work=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

uml=${TESSARON_UML:-$(command -v linux.uml || true)}
[ -n "$uml" ] && [ -x "$uml" ] ||
  skip "no linux.uml to boot (Debian package user-mode-linux)"
[ -d /usr/lib/uml/modules ] ||
  skip "no modules for linux.uml in /usr/lib/uml/modules"
mkfs=$(command -v mkfs.fat || command -v /sbin/mkfs.fat || true)
[ -n "$mkfs" ] || skip "no mkfs.fat (Debian package dosfstools)"
command -v insmod >/dev/null || [ -x /sbin/insmod ] ||
  skip "no insmod (Debian package kmod)"

# Both paths go onto the kernel's command line, which splits at blanks.
case "$work:$here" in
  *[!A-Za-z0-9/._+:-]*) fail "the work and source paths must be plain: $work $here" ;;
esac

rm -rf "$work"
mkdir -p "$work/uml" || fail "cannot make $work"
for command in "$@"; do echo "$command"; done >"$work/plan"
# NAME TYPE OPTIONS: fmask and dmask give files 0644 and directories 0755,
# and a file with the read-only attribute 0444. msdos shows names in lower
# case, with nocase as they were written (and looks them up by case);
# vfat keeps the case that names were written in, with shortname=lower it
# shows an upper-case 8.3 name in lower case.
masks=fmask=0133,dmask=0022
cat >"$work/mounts" <<END
msdos msdos $masks
msdos-nocase msdos $masks,nocase
vfat vfat $masks
vfat-lower vfat $masks,shortname=lower
END
images=
count=0
while read -r name type options; do
  "$mkfs" -C "$work/$name.img" 65536 >/dev/null || fail "mkfs.fat failed"
  images="$images ubd$count=$work/$name.img"
  count=$((count + 1))
done <"$work/mounts"

# The guest's memory is a file in TMPDIR, mapped with execute permission,
# so it must not be a noexec mount such as /dev/shm may be.
start=$(date +%s)
TMPDIR=$work/uml timeout -k 5 "${TESSARON_FAT_TIMEOUT:-150}" "$uml" \
  mem=512M root=/dev/root rootfstype=hostfs rootflags=/ rw quiet \
  init="$here/guest.sh" $images \
  con=null con0=null,fd:1 uml_dir="$work/uml" TESSARON_FAT_WORK="$work" \
  </dev/null >"$work/console.log" 2>&1
status=$?
echo "guest ran for $(($(date +%s) - start)) s (exit status $status)"

if [ ! -f "$work/booted" ]; then
  tail -n 20 "$work/console.log"
  skip "linux.uml did not boot (exit status $status)"
fi
results=$work/results
if grep -q '^no-drivers' "$results" 2>/dev/null; then
  cat "$work/guest.log" 2>/dev/null
  skip "the guest could not load its FAT drivers: $(grep '^no-drivers' "$results")"
fi

failed=0
if ! grep -q '^end$' "$results" 2>/dev/null; then
  echo "the guest did not finish (timed out or crashed); its console:"
  tail -n 40 "$work/console.log"
  failed=1
fi
cat "$work/guest.log" 2>/dev/null
while read -r name number code rest; do
  [ "$name" = end ] && continue
  log=$work/$name-$number.log
  if [ "$code" = 0 ]; then
    echo "passed on $name: $(head -n 1 "$log")"
  else
    failed=1
    echo "FAILED on $name ($number, status $code) $rest"
    [ -f "$log" ] && cat "$log"
  fi
done <"$results"
# A command that did not report on every mount is a failure too.
while read -r name type options; do
  number=0
  for command in "$@"; do
    number=$((number + 1))
    grep -q "^$name $number " "$results" 2>/dev/null ||
      { echo "FAILED: no result on $name for: $command"; failed=1; }
  done
done <"$work/mounts"
[ $failed = 0 ] || fail "see above; the images and logs are in $work"
rm -f "$work"/*.img
echo "all FAT tests passed"
