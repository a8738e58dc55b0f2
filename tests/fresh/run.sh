#!/bin/sh
# The fresh-machine check: a minimal Debian 12 root, only the packages that
# the README's requirements line names, a clone of this commit, and the
# README's two commands run there; then the help a newcomer reads next.
#
#   tests/fresh/run.sh [DIR]      (as root; DIR is made anew, default a
#                                  temporary directory, removed at the end)
#
# Exit status 0 when both commands succeed, 77 (skipped) where the root
# cannot be made here (no root, no debootstrap, the archive out of reach),
# anything else when a command fails. Takes several minutes.
set -eu
repository=$(cd "$(dirname "$0")/../.." && pwd)

skip() { echo "SKIPPED: $*" >&2; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "the fresh-machine check needs root (debootstrap, chroot)"
command -v debootstrap >/dev/null 2>&1 || skip "debootstrap is not installed"

# The archive that apt uses on this machine, or TESSARON_MIRROR.
mirror=${TESSARON_MIRROR:-}
if [ -z "$mirror" ]; then
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
               /etc/apt/sources.list.d/*.sources 2>/dev/null |
           sed -n -e 's|^deb  *\(\[[^]]*\]  *\)\{0,1\}\(https\{0,1\}://[^ ]*/debian/\{0,1\}\) .*|\2|p' \
                  -e 's|^URIs:  *\(https\{0,1\}://[^ ]*/debian/\{0,1\}\)$|\1|p' |
           head -n 1)
fi
mirror=${mirror:-http://deb.debian.org/debian}

# The packages: the words of the README's one "apt-get install" line.
packages=$(git -C "$repository" show HEAD:README.md |
           sed -n 's/^ *\(sudo \)\{0,1\}apt-get install \(.*\)$/\2/p' | head -n 1)
[ -n "$packages" ] || { echo "README.md has no 'apt-get install' line" >&2; exit 1; }

if [ $# -gt 0 ]; then
  root=$1
  [ ! -e "$root" ] || { echo "$root exists; give a new directory" >&2; exit 1; }
  keep=yes
else
  root=$(mktemp -d /var/tmp/tessaron-fresh.XXXXXX)
  rmdir "$root"
  keep=no
fi
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  if [ "$keep" = no ]; then rm -rf "$root"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== debootstrap --variant=minbase bookworm $root $mirror"
if ! debootstrap --variant=minbase bookworm "$root" "$mirror" \
       >"$root.debootstrap.log" 2>&1; then
  tail -n 5 "$root.debootstrap.log" >&2
  rm -rf "$root"  # made here, and of no use
  if grep -q -i 'failed getting release\|failed to download\|could not resolve\|unable to fetch\|Couldn.t download\|unable to connect' \
       "$root.debootstrap.log"; then
    rm -f "$root.debootstrap.log"
    skip "debootstrap cannot reach the archive at $mirror"
  fi
  rm -f "$root.debootstrap.log"
  echo "debootstrap failed" >&2
  exit 1
fi
rm -f "$root.debootstrap.log"
mount -t proc proc "$root/proc"

in_root() { chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
              PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
              LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

echo "== the README's requirements: apt-get install $packages"
in_root apt-get update -q >/dev/null
# shellcheck disable=SC2086  # the line is split into its words on purpose
in_root apt-get install -y -q $packages >/dev/null

commit=$(git -C "$repository" rev-parse HEAD)
echo "== git clone (commit $commit)"
git clone -q --no-local "$repository" "$root/srv/tessaron-probe"
git -C "$root/srv/tessaron-probe" checkout -q "$commit"

status=0
for preset in demo test; do
  echo "== cmake --workflow --preset $preset"
  in_root sh -c "cd /srv/tessaron-probe && cmake --workflow --preset $preset" ||
    { status=$?; echo "== cmake --workflow --preset $preset failed ($status)"; break; }
done
if [ $status -eq 0 ]; then
  echo "== build/default/tessaron-probe --help"
  in_root /srv/tessaron-probe/build/default/tessaron-probe --help
  echo "== build/default/tessaron-inspect --help"
  in_root /srv/tessaron-probe/build/default/tessaron-inspect --help
fi
exit $status
