#!/bin/sh
# The administrator's recipe of README.md ("Many drives"), run as it stands
# there, over generated drives of several users:
# - flat, under dos/: a plain drive, one over earlier targets, a windowing
#   edition, a broken version file, an empty directory, a user-options file
#   too short, a drive closed to its owner (66), and drives named with a
#   newline (beside the drive of the same name without it), an escape, a
#   quote and a backslash; run twice: the CSV is the same, the targets are
#   left alone and the first backups stay; the status is 1 both times;
# - nested, as home/USER/dos, with a home that has no drive: status 0;
# - drives whose probe is stopped, once and again after SIGCONT: each is
#   ended after LIMIT seconds and gets its line.
# The man page's EXAMPLES hold the same block.
# Usage: tests/recipe.sh SOURCE_DIR PROBE_DIR WORK_DIR
# Exit status: 0 passed, 1 failed, 77 skipped (not root, or no jq, setpriv
# or timeout).
set -u
source=$1 probe_dir=$2 work=$3
fail() { echo "FAILED: $*"; failed=1; }
failed=0
[ "$(id -u)" = 0 ] || { echo "SKIPPED: the recipe runs as root"; exit 77; }
for tool in jq setpriv timeout; do
  command -v $tool >/dev/null || { echo "SKIPPED: no $tool"; exit 77; }
done
# The drives' users, named in /etc/passwd and /etc/group as root's probe
# needs them, in a mount namespace of this test's own.
. "$source/tests/support/accounts.sh"
# The glob's order, whatever the machine's locale.
export LC_ALL=C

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

# The drives, each its owner's.
uid=47100
plain() {  # plain DIRECTORY: a plain drive, its owner's
  mkdir -p "$1"
  cp -r "$source/sample/drive/QVR" "$1/"
}
own() {  # own DIRECTORY: the drive is a new user's
  uid=$((uid + 1))
  chown -R "$uid:$uid" "$1"
  chmod -R u+rwX,go-w "$1"
}
version() {  # version DIRECTORY THIRD-LINE
  printf 'Vorlex Plus Tessaron\r\nRelease 4.2\r\n%s\r\n' "$2" \
    > "$1/QVR/asver.ld4"
}
drives=$work/dos
newline='
' esc=$(printf '\033')
plain "$drives/alice"
plain "$drives/bob"
printf 'old options' > "$drives/bob/QVR/EZUSEROP.LD4"
printf 'old list' > "$drives/bob/QVR/EZSTRTLT.LD4"
plain "$drives/carol" && version "$drives/carol" 2
plain "$drives/dave" && version "$drives/dave" x
mkdir -p "$drives/erin"
plain "$drives/frank" && head -c 100 "$source/sample/drive/QVR/LBL5.LD4" \
  > "$drives/frank/QVR/LBL5.LD4"
mkdir -p "$drives/grace"
plain "$drives/name"
plain "$drives/name$newline"
version "$drives/name$newline" 2  # not the drive named "name"'s outcome
plain "$drives/esc${esc}[2J"
plain "$drives/quo\"te"
plain "$drives/back\\slash"
for d in "$drives"/*; do own "$d"; done
chmod 000 "$drives/grace"  # closed to its owner too: 66

expected='"DRIVES/alice/","Vorlex Plus Tessaron","ready",""
"DRIVES/back\\slash/","Vorlex Plus Tessaron","ready",""
"DRIVES/bob/","Vorlex Plus Tessaron","ready",""
"DRIVES/carol/","Vorlex Plus Windowing Tessaron","windowing-present",""
"DRIVES/dave/","","error","DRIVES/dave/QVR/asver.ld4: no edition code: its third line does not begin with a code"
"DRIVES/erin/","","ready",""
"DRIVES/esc\x1b[2J/","Vorlex Plus Tessaron","ready",""
"DRIVES/frank/","Vorlex Plus Tessaron","error","DRIVES/frank/QVR/LBL5.LD4: too short: 100 of 366 bytes"
"DRIVES/grace/","","no-input","DRIVES/grace/: cannot use directory: Permission denied"
"DRIVES/name\x0a/","Vorlex Plus Windowing Tessaron","windowing-present",""
"DRIVES/name/","Vorlex Plus Tessaron","ready",""
"DRIVES/quo""te/","Vorlex Plus Tessaron","ready",""'
expected=$(printf '%s\n' "$expected" | sed "s|DRIVES|$drives|g")

# recipe RUN PATTERN [VARIABLE=VALUE...]: runs the recipe into out.RUN and
# sets $status.
recipe() {
  out=$work/out.$1 pattern=$2
  shift 2
  env DRIVES="$pattern" OUT="$out" PATH="$probe_dir:$PATH" "$@" \
    sh -eu "$recipe" 2> "$out.err"
  status=$?
}
# check RUN STATUS EXPECTED-CSV
check() {
  [ $status = "$2" ] ||
    fail "run $1: the recipe ended with status $status, not $2: $(cat "$out.err")"
  got=$(cat "$out/outcomes.csv" 2>/dev/null)
  [ "$got" = "$3" ] ||
    fail "run $1: outcomes.csv is
$got
and should be
$3"
  lines=$(printf '%s\n' "$3" | wc -l)
  [ "$(ls "$out" | grep -c '^[0-9]*\.json$')" = "$lines" ] ||
    fail "run $1: not $lines JSON files"
}

for run in 1 2; do
  recipe $run "$drives/*/"
  check $run 1 "$expected"
  if [ $run = 1 ]; then
    echo "outcomes.csv:"
    cat "$out/outcomes.csv"
    inode=$(stat -c %i "$drives/alice/QVR/EZUSEROP.LD4")
  fi
done
# Each drive's outcome is its own, the drive in it as it was given.
jq -e --arg d "$drives/name$newline/" '.drive == $d and .exit_status == 1' \
  "$work/out.1/10.json" > /dev/null || fail "10.json is not the outcome of name\\n"
jq -e --arg d "$drives/name/" '.drive == $d and .exit_status == 2' \
  "$work/out.1/11.json" > /dev/null || fail "11.json is not the outcome of name"

# Every file on a drive is its owner's: none of root's.
for d in "$drives"/*; do
  owned=$(find "$d" ! -uid "$(stat -c %u "$d")" | head -1)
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
  "$work/out.2/3.json" >/dev/null || fail "bob's second run: not unchanged"
[ ! -e "$drives/alice/QVR/EZUSEROP.BAK" ] || fail "alice got a backup of nothing"

# Nested: each user's drive in their home; a home without one is no drive.
homes=$work/home
plain "$homes/heidi/dos" && own "$homes/heidi"
plain "$homes/ivan/dos" && own "$homes/ivan"
mkdir -p "$homes/judy/games" && own "$homes/judy"
chmod 700 "$homes"/*
recipe nested "$homes/*/dos/"
check nested 0 "\"$homes/heidi/dos/\",\"Vorlex Plus Tessaron\",\"ready\",\"\"
\"$homes/ivan/dos/\",\"Vorlex Plus Tessaron\",\"ready\",\"\""
[ "$(stat -c %s "$homes/ivan/dos/QVR/EZUSEROP.LD4")" = 221 ] ||
  fail "ivan's drive is not converted"

# Stopped runs: a probe stopped before it starts (standing in for one its
# user stopped through /proc), once, and again after the SIGCONT that
# timeout sends with its SIGTERM. Each ends within twice LIMIT, and the
# drive gets its line; the drive beside them is converted.
stalled=$work/stalled
mkdir -p "$work/bin" "$stalled/once" "$stalled/again"
plain "$stalled/fine" && own "$stalled/fine"
cat > "$work/bin/tessaron-probe" <<END
#!/bin/sh
case \$* in
  */once/) kill -STOP \$\$ ;;
  */again/) trap '' TERM; kill -STOP \$\$; kill -STOP \$\$ ;;
esac
exec "$probe_dir/tessaron-probe" "\$@"
END
chmod 755 "$work/bin/tessaron-probe"
# A bound of the test's own, so that a recipe that waits fails rather
# than hangs.
probe_dir=$work/bin recipe stalled "$stalled/*/" LIMIT=1 timeout 60
check stalled 1 "\"$stalled/again/\",\"\",\"no-outcome\",\"no outcome: ended with status 137\"
\"$stalled/fine/\",\"Vorlex Plus Tessaron\",\"ready\",\"\"
\"$stalled/once/\",\"\",\"no-outcome\",\"no outcome: timed out after 1 s\""
[ $failed = 0 ] && echo "passed"
exit $failed
