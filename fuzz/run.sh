#!/bin/sh
# Runs each fuzz target for SECONDS (default 60) from its seed corpus and
# fails on any finding. Usage: fuzz/run.sh BUILD_DIR [SECONDS]
set -eu
build=$1 seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in edition user_options start_list json_string inspect; do
  mkdir -p "$work/$name"
  echo "== fuzzing $name for ${seconds}s"
  # tessaron-inspect says each failure on standard error: not wanted there.
  quiet=; [ "$name" = inspect ] && quiet=-close_fd_mask=2
  "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -max_len=4096 $quiet \
    -artifact_prefix="$work/" -print_final_stats=1 \
    "$work/$name" "$here/corpus/$name" >/dev/null 2>"$work/$name.log" || {
    tail -n 40 "$work/$name.log"
    echo "fuzzing $name found a fault" >&2
    exit 1
  }
  grep -E '^stat::number_of_executed_units|^Done' "$work/$name.log" || true
done
