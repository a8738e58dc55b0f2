#!/bin/sh
# Runs the probe on a scratch copy of the sample drive and shows what it did.
# Usage: demo.sh PROBE SAMPLE_DRIVE SCRATCH_DIR
set -eu
probe=$1 sample=$2 scratch=$3

rm -rf "$scratch"
mkdir -p "$scratch"
cp -R "$sample"/. "$scratch"
cd "$scratch"

status=0
"$probe" >report.out || status=$?

echo "== report (CR LF shown as line ends, 0xFE as a square)"
LC_ALL=C tr -d '\r' <report.out | LC_ALL=C sed 's/\xFE/■/g'
echo "== exit status: $status"
for file in QVR/EZUSEROP.LD4 QVR/EZSTRTLT.LD4; do
  if [ -f "$file" ]; then
    echo "== $file: $(wc -c <"$file" | tr -d ' ') bytes"
    od -A d -t x1z "$file"
  else
    echo "== $file: not written"
  fi
done
echo "== the drive is in $scratch"
