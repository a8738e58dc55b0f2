#!/bin/sh
# The administrator's recipe of README.md ("Many drives"), run as it stands
# there, over generated drives of several users: a plain drive, one over
# earlier targets, a windowing edition, a broken version file, an empty
# directory, a user-options file too short. The man page's EXAMPLES hold the
# same block. Run twice: the CSV is the same, the targets are left alone and
# the first backups stay.
# Usage: tests/recipe.sh SOURCE_DIR PROBE_DIR WORK_DIR
# Exit status: 0 passed, 1 failed, 77 skipped (not root, or no jq/setpriv).
set -u
source=$1 probe_dir=$2 work=$3
fail() { echo "FAILED: $*"; failed=1; }
failed=0
[ "$(id -u)" = 0 ] || { echo "SKIPPED: the recipe runs as root"; exit 77; }
for tool in jq setpriv; do
  command -v $tool >/dev/null || { echo "SKIPPED: no $tool"; exit 77; }
done

# The recipe: the first sh block behind the README's heading.
recipe=$work/recipe.sh
rm -rf "$work" && mkdir -p "$work" || exit 1
# The drives' owners must reach them: a build below a directory closed to
# other users (mktemp -d's, say) cannot hold them.
setpriv --reuid=47199 --regid=47199 --clear-groups test -x "$work" || {
  echo "SKIPPED: other users cannot reach $work (a directory above it is closed to them)"
  exit 77
}
sed -n '/^## Many drives: the administrator.s recipe$/,/^## /p' \
    "$source/README.md" |
  sed -n '/^```sh$/,/^```$/p' | sed '1d;/^```$/,$d' > "$recipe"
[ -s "$recipe" ] || { echo "FAILED: no recipe in README.md"; exit 1; }
# The man page's copy, roff's escapes undone.
sed -n '/^Many drives, as root/,/^\.SH NOTES/p' "$source/doc/tessaron-probe.1" |
  sed -n '/^\.nf$/,/^\.fi$/p' | sed '1d;$d' |
  sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/^\\&//' > "$work/man-recipe.sh"
cmp -s "$recipe" "$work/man-recipe.sh" ||
  fail "the man page's recipe is not the README's: $(diff "$recipe" "$work/man-recipe.sh")"

# The drives, each its owner's (users without a passwd entry, as on a
# file server whose accounts come from elsewhere).
drives=$work/dos
mkdir -p "$drives"
plain() {  # plain NAME UID
  mkdir -p "$drives/$1"
  cp -r "$source/sample/drive/QVR" "$drives/$1/"
}
version() {  # version NAME THIRD-LINE
  printf 'Vorlex Plus Tessaron\r\nRelease 4.2\r\n%s\r\n' "$2" \
    > "$drives/$1/QVR/asver.ld4"
}
plain alice
plain bob
printf 'old options' > "$drives/bob/QVR/EZUSEROP.LD4"
printf 'old list' > "$drives/bob/QVR/EZSTRTLT.LD4"
plain carol && version carol 2
plain dave && version dave x
mkdir -p "$drives/erin"
plain frank && head -c 100 "$source/sample/drive/QVR/LBL5.LD4" \
  > "$drives/frank/QVR/LBL5.LD4"
uid=47100
for name in alice bob carol dave erin frank; do
  uid=$((uid + 1))
  chown -R "$uid:$uid" "$drives/$name"
  chmod -R u+rwX,go-w "$drives/$name"
done

expected='"DRIVES/alice","Vorlex Plus Tessaron","ready",""
"DRIVES/bob","Vorlex Plus Tessaron","ready",""
"DRIVES/carol","Vorlex Plus Windowing Tessaron","windowing-present",""
"DRIVES/dave","","error","DRIVES/dave/QVR/asver.ld4: no edition code: its third line does not begin with a code"
"DRIVES/erin","","ready",""
"DRIVES/frank","Vorlex Plus Tessaron","error","DRIVES/frank/QVR/LBL5.LD4: too short: 100 of 366 bytes"'
expected=$(printf '%s\n' "$expected" | sed "s|DRIVES|$drives|g")

for run in 1 2; do
  out=$work/out$run
  DRIVES=$drives OUT=$out PATH=$probe_dir:$PATH sh -eu "$recipe" ||
    fail "run $run: the recipe ended with status $?"
  got=$(cat "$out/outcomes.csv" 2>/dev/null)
  [ "$got" = "$expected" ] ||
    fail "run $run: outcomes.csv is
$got
and should be
$expected"
  [ "$(ls "$out" | grep -c '\.json$')" = 6 ] || fail "run $run: not six JSON files"
  if [ $run = 1 ]; then
    echo "outcomes.csv:"
    cat "$out/outcomes.csv"
    inode=$(stat -c %i "$drives/alice/QVR/EZUSEROP.LD4")
  fi
done

# Every file on a drive is its owner's: none of root's.
for name in alice bob carol dave erin frank; do
  owned=$(find "$drives/$name" ! -uid "$(stat -c %u "$drives/$name")" | head -1)
  [ -z "$owned" ] || fail "$owned is not the drive owner's"
done
# The second run left the targets alone; bob's first backups stay.
[ "$(stat -c %i "$drives/alice/QVR/EZUSEROP.LD4")" = "$inode" ] ||
  fail "the second run replaced alice's user options"
[ "$(cat "$drives/bob/QVR/EZUSEROP.BAK")" = "old options" ] ||
  fail "bob's backup of the user options"
[ "$(cat "$drives/bob/QVR/EZSTRTLT.BAK")" = "old list" ] ||
  fail "bob's backup of the start list"
jq -e '.conversions | map(.outcome) == ["unchanged", "unchanged"]' \
  "$work/out2/bob.json" >/dev/null || fail "bob's second run: not unchanged"
[ ! -e "$drives/alice/QVR/EZUSEROP.BAK" ] || fail "alice got a backup of nothing"
[ $failed = 0 ] && echo "passed"
exit $failed
