# Sourced by tests/recipe.sh and tests/playbook.sh, as root, with $work set:
# runs the sourcing script again in a mount namespace of its own, where
# /etc/passwd and /etc/group also name the users 47100 to 47299 whom its
# drives belong to (root's probe takes a user's groups from those files and
# refuses a user they do not name). The machine's own files are untouched.
# Exits 77 (skipped) where no mount namespace can be had.
if [ "${TESSARON_TEST_ACCOUNTS:-}" != "$work.etc" ]; then
  command -v unshare >/dev/null || { echo "SKIPPED: no unshare"; exit 77; }
  rm -rf "$work.etc" && mkdir -p "$work.etc" || exit 1
  cp /etc/passwd "$work.etc/passwd" && cp /etc/group "$work.etc/group" || exit 1
  n=47100
  while [ $n -le 47299 ]; do
    echo "u$n:x:$n:$n::/nonexistent:/usr/sbin/nologin" >> "$work.etc/passwd"
    echo "u$n:x:$n:" >> "$work.etc/group"
    n=$((n + 1))
  done
  TESSARON_TEST_ACCOUNTS=$work.etc exec unshare -m --propagation private \
    sh -c 'mount --bind "$1/passwd" /etc/passwd &&
           mount --bind "$1/group" /etc/group ||
             { echo "SKIPPED: /etc/passwd cannot be mounted over"; exit 77; }
           shift; exec sh "$@"' sh "$work.etc" "$0" "$@"
fi
