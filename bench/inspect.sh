#!/bin/sh
# tessaron-inspect's CPU time against a baseline build of it, from another
# commit built as this one is (Release, static), and against od -An -tx1 on
# the same start lists, interleaved in one run (bench/inspect_bench.cc).
# Usage: bench/inspect.sh BUILD_DIR BASELINE_COMMIT [ENTRIES...]
#   (default entries: 10000 1000000; the baseline is built once, in
#   BUILD_DIR/inspect-baseline/COMMIT)
set -eu
build=$(cd "$1" && pwd)
commit=$2
shift 2
source=$(cd "$(dirname "$0")/.." && pwd)
base="$build/inspect-baseline/$commit"
if [ ! -x "$base/out/tessaron-inspect" ]; then
  rm -rf "$base"
  mkdir -p "$base/src"
  git -C "$source" archive "$commit" | tar -x -C "$base/src"
  cmake -S "$base/src" -B "$base/out" -DCMAKE_BUILD_TYPE=Release \
    -DTESSARON_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$base/out" -j 4 --target tessaron-inspect >/dev/null
fi
work="$build/bench-inspect"
rm -rf "$work"
mkdir -p "$work"
"$build/bench/inspect_bench" "$build/tessaron-inspect" \
  "$base/out/tessaron-inspect" "$build/tessaron-probe" "$work" "$@"
rm -rf "$work"
