#!/usr/bin/env bash
# Builds the packages twice, from two fresh clones of the current commit in
# two different directories (with different umasks and time zones), and
# checks that every package and every program is byte for byte the same.
# Prints the packages' names, sizes and SHA-256 sums, and the build-info
# file that says what they were built with.
# Usage: packaging/check-reproducible.sh [REPOSITORY]
set -euo pipefail
repository=$(cd "${1:-$(dirname "$0")/..}" && git rev-parse --show-toplevel)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessaron-reproduce.XXXXXX")
trap 'if [ -n "${KEEP_BUILDS:-}" ]; then echo "builds kept in $scratch"; else rm -rf "$scratch"; fi' EXIT

# The files compared, in the current directory (a clone's build/package).
outputs() {
  for file in ./*.deb ./*.zip ./*.buildinfo tessaron-probe tessaron-inspect \
              cross/aarch64-linux-gnu/tessaron-probe \
              cross/aarch64-linux-gnu/tessaron-inspect \
              cross/mingw-w64/tessaron-probe.exe \
              cross/mingw-w64/tessaron-inspect.exe \
              cross/i386-dos/TPROBE.EXE; do
    [ -e "$file" ] || { echo "no $file in $PWD" >&2; exit 1; }
    echo "${file#./}"
  done
}

build() {  # build CLONE UMASK TZ
  git clone --quiet "$repository" "$1"
  (cd "$1" && umask "$2" && TZ=$3 cmake --workflow --preset package \
     >"$1.log" 2>&1) || { cat "$1.log"; echo "build in $1 failed" >&2; exit 1; }
}

first=$scratch/one/tessaron-probe
second=$scratch/the-second-clone/src/tp
build "$first" 022 UTC
build "$second" 002 Pacific/Auckland

for clone in "$first" "$second"; do
  (cd "$clone/build/package" && outputs | xargs sha256sum) >"$clone.sha256"
done
if ! diff -u "$first.sha256" "$second.sha256"; then
  echo "the two builds differ" >&2
  exit 1
fi
echo "== both builds identical:"
cd "$first/build/package"
for file in *.deb *.zip; do
  printf '%s  %s bytes  %s\n' "$file" "$(stat -c %s "$file")" \
    "$(sha256sum "$file" | cut -d' ' -f1)"
done
echo "== built with (tessaron-probe_*.buildinfo):"
cat ./*.buildinfo
