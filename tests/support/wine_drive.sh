#!/bin/sh
# Runs a Windows test program under Wine, in the prefix named by WINEPREFIX,
# with a scratch directory of its own mapped twice: as drive T:, and as the
# network path \\tessaron\drive, which has no drive letter. Both mappings and
# the directory are removed afterwards.
# Usage: wine_drive.sh WINE PROGRAM [ARGUMENT...]
set -eu
wine=$1
shift
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix}"
export WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot -i >/dev/null 2>&1 || true
fi
drive=$(mktemp -d "${TMPDIR:-/tmp}/tessaron-wine-XXXXXX")
share=$WINEPREFIX/dosdevices/unc/tessaron
cleanup() {
  rm -f "$WINEPREFIX/dosdevices/t:"
  rm -rf "$share" "$drive"
}
trap cleanup EXIT
mkdir -p "$share"
ln -sfn "$drive" "$WINEPREFIX/dosdevices/t:"
ln -sfn "$drive" "$share/drive"
"$wine" "$@"
