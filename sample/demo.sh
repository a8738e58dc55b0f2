#!/bin/sh
# Runs the probe on a scratch copy of the sample drive and shows what it did,
# through tessaron-inspect.
# Usage: demo.sh PROBE SAMPLE_DRIVE SCRATCH_DIR INSPECT
set -eu
probe=$1 sample=$2 scratch=$3 inspect=$4

rm -rf "$scratch"
mkdir -p "$scratch"
cp -R "$sample"/. "$scratch"
cd "$scratch"

# The lines of one entry (by its number) in tessaron-inspect's text.
entry() {
  awk -v n="$1" '/^entry / { on = ($2 == n) } /^trailing / { on = 0 } on'
}

echo "== dry run: tessaron-probe -n (the plan behind the report)"
"$probe" -n | LC_ALL=C tr -d '\r' | sed -n '/^Dry run:/,$p'

status=0
"$probe" >report.out || status=$?

echo "== report (CR LF shown as line ends, 0xFE as a square)"
LC_ALL=C tr -d '\r' <report.out | LC_ALL=C sed 's/\xFE/■/g'
# What the installer reads in the status: 2, not 0, means ready.
case $status in
  0) meaning="error: a version file could not be read, or a conversion failed" ;;
  1) meaning="a windowing edition is installed already" ;;
  2) meaning="ready: the settings were converted, or there was nothing to convert; to the installer 2 is success, 0 an error" ;;
  *) meaning="see man tessaron-probe, EXIT STATUS" ;;
esac
echo "== exit status: $status ($meaning)"
for file in QVR/EZUSEROP.LD4 QVR/EZSTRTLT.LD4; do
  if [ -f "$file" ]; then
    echo "== tessaron-inspect $file"
    "$inspect" "$file"
  else
    echo "== $file: not written"
  fi
done
if [ -f QVR/EZSTRTLT.LD4 ]; then
  echo "== one start-list entry before its conversion (QVR/STRTLIST.LD4)"
  "$inspect" QVR/STRTLIST.LD4 | entry 2
  echo "== and after it (QVR/EZSTRTLT.LD4)"
  "$inspect" QVR/EZSTRTLT.LD4 | entry 2
fi
rm -f report.out
echo "== the drive is in $scratch"
