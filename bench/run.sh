#!/bin/sh
# The benchmark: whole runs of the probe against the cost floor at each start
# list size, then the probe's system calls at the largest size, then
# tessaron-inspect's peak memory at each size.
# Usage: bench/run.sh BUILD_DIR [ENTRIES...]   (default: 10 10000 1000000)
set -eu
build=$(cd "$1" && pwd)
shift
[ $# -gt 0 ] || set -- 10 10000 1000000
work="$build/bench-drives"
rm -rf "$work"
mkdir -p "$work"
"$build/bench/bench_harness" "$build/tessaron-probe" "$build/bench/bench_floor" \
  "$work" "$@"

largest=0
for entries in "$@"; do [ "$entries" -gt "$largest" ] && largest=$entries; done
if command -v strace >/dev/null 2>&1; then
  (cd "$work/probe-$largest" &&
    strace -c -f -o ../strace.txt "$build/tessaron-probe" >/dev/null || true)
  awk -v n="$largest" '$NF == "read" || $NF == "write" { calls += $4 }
    END { printf "system calls at %d entries: %d reads and writes in all\n", n, calls }' \
    "$work/strace.txt"
else
  echo "strace not found: system calls not counted"
fi
# tessaron-inspect's peak memory on the same start lists, every form: it
# streams, so the figure should not grow with the list.
if [ -x /usr/bin/time ] && [ -x "$build/tessaron-inspect" ]; then
  printf '%9s | %-16s %-6s | %s\n' entries file form "peak RSS (KiB)"
  for entries in "$@"; do
    for file in STRTLIST.LD4 EZSTRTLT.LD4; do
      for form in text json json-lines; do
        flag=; [ "$form" != text ] && flag=--$form
        peak=$( { /usr/bin/time -f %M "$build/tessaron-inspect" $flag \
                  "$work/probe-$entries/QVR/$file" >/dev/null; } 2>&1 )
        printf '%9s | %-16s %-6s | %s\n' "$entries" "$file" "$form" "$peak"
      done
    done
  done
else
  echo "/usr/bin/time not found: tessaron-inspect's memory not measured"
fi
rm -rf "$work"
