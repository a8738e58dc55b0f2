#!/bin/sh
# Runs test programs on real FAT drives: boots a user-mode Linux guest (an
# ordinary process; no privilege and no kernel module on the host) whose
# init, tests/fat/guest.sh, mounts one image with the msdos driver and one
# with vfat and runs each COMMAND with TMPDIR on each mount.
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
for kind in msdos vfat; do
  "$mkfs" -C "$work/$kind.img" 16384 >/dev/null || fail "mkfs.fat failed"
done

# The guest's memory is a file in TMPDIR, mapped with execute permission,
# so it must not be a noexec mount such as /dev/shm may be.
start=$(date +%s)
TMPDIR=$work/uml timeout -k 5 "${TESSARON_FAT_TIMEOUT:-150}" "$uml" \
  mem=256M root=/dev/root rootfstype=hostfs rootflags=/ rw quiet \
  init="$here/guest.sh" ubd0="$work/msdos.img" ubd1="$work/vfat.img" \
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
while read -r kind number code rest; do
  [ "$kind" = end ] && continue
  log=$work/$kind-$number.log
  if [ "$code" = 0 ]; then
    echo "passed on $kind: $(head -n 1 "$log")"
  else
    failed=1
    echo "FAILED on $kind ($number, status $code) $rest"
    [ -f "$log" ] && cat "$log"
  fi
done <"$results"
# A command that did not report on both drives is a failure too.
for kind in msdos vfat; do
  number=0
  for command in "$@"; do
    number=$((number + 1))
    grep -q "^$kind $number " "$results" 2>/dev/null ||
      { echo "FAILED: no result on $kind for: $command"; failed=1; }
  done
done
[ $failed = 0 ] || fail "see above; the images and logs are in $work"
rm -f "$work/msdos.img" "$work/vfat.img"
echo "all FAT tests passed"
