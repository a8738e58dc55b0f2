#!/bin/sh
# doc/examples/tessaron-probe.yml as it stands, with ansible-playbook, against
# three local inventory hosts (ansible_connection=local), each with drive
# folders of its own and of several users, and the program and its time
# bound set per host in the inventory; run twice: the first run changes the
# hosts with drives to convert, the second changes nothing. A drive closed
# to its owner (66) and one whose probe is stopped, and stopped again after
# SIGCONT, are failed items with their causes, and their outcomes are
# gathered with the others.
# Usage: tests/playbook.sh SOURCE_DIR PROBE_DIR WORK_DIR
# Exit status: 0 passed, 1 failed, 77 skipped (not root, or no
# ansible-playbook or setpriv).
set -u
source=$1 probe_dir=$2 work=$3
failed=0
fail() { echo "FAILED: $*"; failed=1; }
[ "$(id -u)" = 0 ] || { echo "SKIPPED: the playbook runs as root"; exit 77; }
for tool in ansible-playbook setpriv; do
  command -v $tool >/dev/null || { echo "SKIPPED: no $tool"; exit 77; }
done
# The drives' users, named in /etc/passwd and /etc/group as root's probe
# needs them, in a mount namespace of this test's own.
. "$source/tests/support/accounts.sh"
rm -rf "$work" && mkdir -p "$work/home" "$work/tmp" || exit 1
# The drives' owners must reach them: a build below a directory closed to
# other users (mktemp -d's, say) cannot hold them.
setpriv --reuid=47199 --regid=47199 --clear-groups test -x "$work" || {
  echo "SKIPPED: other users cannot reach $work (a directory above it is closed to them)"
  exit 77
}

# The drives: server1 and server2 each have two users' plain drives (one
# over earlier targets, one closed), server3 a windowing edition and a
# stalled drive.
uid=47200
drive() {  # drive HOST USER [windowing|old]
  d=$work/$1/$2
  mkdir -p "$d"
  cp -r "$source/sample/drive/QVR" "$d/"
  case ${3:-} in
    windowing) printf 'Vorlex Plus Tessaron\r\nRelease 4.2\r\n2\r\n' \
                 > "$d/QVR/asver.ld4" ;;
    old) printf 'old options' > "$d/QVR/EZUSEROP.LD4" ;;
  esac
  uid=$((uid + 1))
  chown -R "$uid:$uid" "$d"
  [ "${3:-}" != closed ] || chmod 000 "$d"
}
drive server1 alice
drive server1 bob old
drive server2 carol
drive server2 dave closed
drive server3 erin windowing
drive server3 frank
# server3's program: the probe, stopped before it starts on frank's drive
# (standing in for a probe its user stopped through /proc), and stopped
# again after the SIGCONT that timeout sends with its SIGTERM.
mkdir -p "$work/bin"
cat > "$work/bin/tessaron-probe" <<END
#!/bin/sh
case \$* in
  */frank) trap '' TERM; kill -STOP \$\$; kill -STOP \$\$ ;;
esac
exec "$probe_dir/tessaron-probe" "\$@"
END
chmod 755 "$work/bin/tessaron-probe"
cat > "$work/inventory" <<END
server1 tessaron_drives='["$work/server1/alice", "$work/server1/bob"]'
server2 tessaron_drives='["$work/server2/carol", "$work/server2/dave"]'
server3 tessaron_drives='["$work/server3/erin", "$work/server3/frank"]' tessaron_probe=$work/bin/tessaron-probe tessaron_limit=1

[all:vars]
ansible_connection=local
ansible_python_interpreter=/usr/bin/python3
tessaron_probe=$probe_dir/tessaron-probe
END

play() {
  HOME=$work/home ANSIBLE_LOCAL_TEMP=$work/tmp ANSIBLE_NOCOLOR=1 \
  ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_STDOUT_CALLBACK=default \
  ANSIBLE_HOST_KEY_CHECKING=0 \
    timeout 120 ansible-playbook -i "$work/inventory" \
      -e tessaron_outcomes="$work/outcomes.json" \
      "$source/doc/examples/tessaron-probe.yml" > "$work/run$1.log" 2>&1
  status=$?
  # 2: some host failed, as server2 and server3 do.
  [ $status = 2 ] ||
    fail "run $1: ansible-playbook ended with status $status: $(tail -20 "$work/run$1.log")"
  sed -n '/^PLAY RECAP/,$p' "$work/run$1.log" | sed 's/  */ /g; s/ *$//'
}
recap() {  # recap RUN HOST CHANGED FAILED
  grep -q "^$2 : ok=[0-9]* changed=$3 unreachable=0 failed=$4 " "$work/recap$1" ||
    fail "run $1: $2 is not changed=$3 failed=$4 in
$(cat "$work/recap$1")"
}
# failed_item RUN HOST DRIVE CAUSE: the drive's item failed with its cause.
failed_item() {
  grep -q "^failed: \[$2\] (item=$work/$2/$3) => .*\"msg\": \"$4\"" \
      "$work/run$1.log" ||
    fail "run $1: $3's item did not fail with \"$4\": $(grep "^failed:" "$work/run$1.log")"
}

for run in 1 2; do
  play $run > "$work/recap$run"
  echo "run $run:"; cat "$work/recap$run"
  changed=$((run == 1))
  recap $run server1 $changed 0
  recap $run server2 $changed 1
  recap $run server3 0 1
  failed_item $run server2 dave \
    "no-input: $work/server2/dave: cannot use directory: Permission denied"
  failed_item $run server3 frank "no-outcome: no outcome: killed by signal 9"
done

# The outcomes on the controller: every host, every drive, all unchanged now;
# bob's first user options kept; every file its drive owner's.
python3 - "$work/outcomes.json" <<'END' || fail "outcomes.json"
import json, sys
hosts = json.load(open(sys.argv[1]))
assert sorted(hosts) == ["server1", "server2", "server3"], sorted(hosts)
meanings = {"alice": "ready", "bob": "ready", "carol": "ready",
            "dave": "no-input", "erin": "windowing-present",
            "frank": "no-outcome"}
for host, runs in hosts.items():
    assert len(runs) == 2, runs
    for run in runs:
        user = run["drive"].rsplit("/", 1)[1]
        assert run["exit_meaning"] == meanings.pop(user), run
        if run["exit_meaning"] == "ready":
            assert [c["outcome"] for c in run["conversions"]] == \
                ["unchanged", "unchanged"], run
assert not meanings, meanings
END
[ "$(cat "$work/server1/bob/QVR/EZUSEROP.BAK")" = "old options" ] ||
  fail "bob's backup"
for d in "$work"/server*/*; do
  [ -z "$(find "$d" ! -uid "$(stat -c %u "$d")" | head -1)" ] ||
    fail "a file of $d is not its owner's"
done
[ $failed = 0 ] && echo "passed"
exit $failed
