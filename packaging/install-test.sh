#!/usr/bin/env bash
# Installs a Debian package of the probe on this machine, runs what it
# installed, and removes it again, checking that nothing is left behind.
# Needs root and a machine without the package. Usage:
#   packaging/install-test.sh build/package/tessaron-probe_VERSION_amd64.deb
set -euo pipefail
deb=$(realpath "${1:?usage: install-test.sh PACKAGE.deb}")
sample=$(cd "$(dirname "$0")/../sample/drive" && pwd)
name=$(dpkg-deb --field "$deb" Package)
version=$(dpkg-deb --field "$deb" Version)

fail() { echo "install test: $*" >&2; exit 1; }
installed() { dpkg-query -W -f '${db:Status-Status}' "$name" 2>/dev/null |
              grep -qv '^not-installed$'; }

installed && fail "$name is already installed here; remove it first"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessaron-install.XXXXXX")
cleanup() {
  if installed; then dpkg --purge "$name" >/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# What the package holds, and which of its paths exist before (the shared
# directories such as /usr/bin).
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' |
  grep -v '^/\?$' | sort >"$scratch/contents"
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done <"$scratch/contents" >"$scratch/existed"

# Whatever dpkg is told to leave out on this machine (minimal images drop
# man pages and documentation), this package's own files are installed.
dpkg --path-include="/usr/share/man/man1/tessaron-*" \
     --path-include="/usr/share/doc/$name/*" -i "$deb"
[ -z "$(dpkg --verify "$name")" ] ||
  fail "installed files differ from the package: $(dpkg --verify "$name")"
dpkg -L "$name" | grep -v '^/\.$' | sort >"$scratch/listed"
diff -u "$scratch/contents" "$scratch/listed" ||
  fail "dpkg -L does not list what the package holds"

for program in tessaron-probe tessaron-inspect; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] ||
    fail "$program is not the installed /usr/bin/$program"
  got=$("$program" --version | head -n 1)
  [ "$got" = "$program $version" ] ||
    fail "$program --version printed '$got', not '$program $version'"
  page=$(man -w "$program")
  [ "$page" = "/usr/share/man/man1/$program.1.gz" ] ||
    fail "man -w $program gives '$page'"
  gzip -t "$page"
done

# The installed probe on a copy of the sample drive, from elsewhere.
cp -R "$sample" "$scratch/drive"
status=0
(cd / && tessaron-probe -C "$scratch/drive" >"$scratch/report") || status=$?
[ "$status" = 2 ] || fail "exit status $status on the sample drive, not 2"
options=$(stat -c %s "$scratch/drive/QVR/EZUSEROP.LD4")
[ "$options" = 221 ] || fail "EZUSEROP.LD4 has $options bytes, not 221"
list_in=$(stat -c %s "$scratch/drive/QVR/STRTLIST.LD4")
list_out=$(stat -c %s "$scratch/drive/QVR/EZSTRTLT.LD4")
expected=$((5 + (list_in - 5) / 107 * 245))
[ "$list_out" = "$expected" ] ||
  fail "EZSTRTLT.LD4 has $list_out bytes, not $expected"

dpkg --purge "$name"
installed && fail "$name is still known to dpkg after --purge"
while read -r path; do
  if grep -qxF "$path" "$scratch/existed"; then
    [ -e "$path" ] || fail "$path existed before and is gone"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "$path is left behind"
  fi
done <"$scratch/contents"
echo "install test: $name $version installed, ran, and removed without a trace"
