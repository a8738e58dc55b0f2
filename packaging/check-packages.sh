#!/usr/bin/env bash
# Checks the packages that the package preset made: lintian finds no error in
# either Debian package, their control fields are what an installer of this
# program expects, the programs in them run (the arm64 ones under
# qemu-aarch64-static) and convert the sample drive, the Windows zip holds the
# two programs and the Windows user's README.TXT as a Windows text file, the
# DOS zip holds TPROBE.EXE and README.TXT, and the build-info file lies beside
# them.
# Usage: packaging/check-packages.sh [PACKAGE_DIR]   (default build/package)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cd "${1:-$source_dir/build/package}"
version=$(sed -n 's/^project(tessaron-probe VERSION \([0-9.]*\).*/\1/p' \
          "$source_dir/CMakeLists.txt")
fail() { echo "package check: $*" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessaron-check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

for arch in amd64 arm64; do
  deb=tessaron-probe_${version}_${arch}.deb
  [ -f "$deb" ] || fail "no $deb"
  [ "$(dpkg-deb --field "$deb" Architecture)" = "$arch" ] ||
    fail "$deb is not for $arch"
  [ "$(dpkg-deb --field "$deb" Section)" = utils ] || fail "$deb: Section"
  [ -z "$(dpkg-deb --field "$deb" Depends Pre-Depends)" ] ||
    fail "$deb depends on something"
  lintian --fail-on error --info "$deb" || fail "lintian finds errors in $deb"

  # The packaged programs themselves, the arm64 ones under the emulator.
  tree=$scratch/$arch
  dpkg-deb --extract "$deb" "$tree"
  run=()
  if [ "$arch" = arm64 ]; then run=(qemu-aarch64-static); fi
  for program in tessaron-probe tessaron-inspect; do
    got=$("${run[@]}" "$tree/usr/bin/$program" --version | head -n 1)
    [ "$got" = "$program $version" ] || fail "$deb: $program --version: $got"
  done
  cp -R "$source_dir/sample/drive" "$tree/drive"
  status=0
  "${run[@]}" "$tree/usr/bin/tessaron-probe" -C "$tree/drive" >/dev/null ||
    status=$?
  sizes=$(stat -c %s "$tree/drive/QVR/EZUSEROP.LD4" \
                     "$tree/drive/QVR/EZSTRTLT.LD4" | tr '\n' ' ')
  [ "$status $sizes" = "2 221 740 " ] ||
    fail "$deb: the probe on the sample drive: status $status, sizes $sizes"
done

zip=tessaron-probe-${version}-win64.zip
top=tessaron-probe-${version}-win64
[ -f "$zip" ] || fail "no $zip"
listing=$(unzip -Z1 "$zip" | sort)
[ "$listing" = "$(printf '%s\n' "$top/README.TXT" "$top/tessaron-inspect.exe" \
                   "$top/tessaron-probe.exe")" ] ||
  fail "$zip holds: $listing"
readme=$scratch/README.TXT
unzip -p "$zip" "$top/README.TXT" >"$readme"
lines=$(wc -l <"$readme")
crlf=$(grep -c $'\r$' "$readme" || true)
[ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] ||
  fail "README.TXT: $crlf of $lines lines end in CR LF"
[ -z "$(tr -d '\r' <"$readme" |
        diff - <(sed "s/@PROJECT_VERSION@/$version/" "$source_dir/packaging/README.TXT"))" ] ||
  fail "README.TXT is not packaging/README.TXT"
buildinfo=tessaron-probe_${version}.buildinfo
[ -f "$buildinfo" ] || fail "no $buildinfo beside the packages"
for field in Commit Source-Date-Epoch Build-Origin Compiler libc6-dev; do
  grep -q "$field" "$buildinfo" || fail "$buildinfo says nothing of $field"
done
# The DOS zip: TPROBE.EXE, an MZ header and at most two 64 KB segments,
# and README.TXT with CR LF line ends, both at the top (8.3 names only).
zip=tessaron-probe-${version}-dos.zip
[ -f "$zip" ] || fail "no $zip"
listing=$(unzip -Z1 "$zip" | sort)
[ "$listing" = "$(printf '%s\n' README.TXT TPROBE.EXE)" ] || fail "$zip holds: $listing"
unzip -p "$zip" README.TXT >"$scratch/DOS.TXT"
lines=$(wc -l <"$scratch/DOS.TXT")
crlf=$(grep -c $'\r$' "$scratch/DOS.TXT" || true)
[ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] ||
  fail "$zip: README.TXT: $crlf of $lines lines end in CR LF"
size=$(unzip -p "$zip" TPROBE.EXE | wc -c)
magic=$(unzip -p "$zip" TPROBE.EXE | head -c 2)
[ "$magic" = MZ ] && [ "$size" -gt 32 ] && [ "$size" -le $((32 + 2 * 65536)) ] ||
  fail "$zip: TPROBE.EXE is $size bytes, beginning with '$magic'"
echo "package check: both Debian packages and both zips are as they should be"
