#!/bin/sh
# What the programs say is what their documents say:
# - every step and cause of platform/messages.h stands word for word in the
#   DIAGNOSTICS of doc/tessaron-probe.1 and in the Windows user's
#   packaging/README.TXT;
# - the long options that --help lists are those of the man page's OPTIONS
#   and of the README's (and README.TXT's) options, for both programs.
# Usage: tests/documented.sh SOURCE_DIR PROBE INSPECT
set -eu
source=$1 probe=$2 inspect=$3
failed=0
fail() { echo "documented: $*" >&2; failed=1; }

# A man page's section as plain text: roff's escapes undone, requests gone.
section() {  # section PAGE NAME
  sed -n "/^\\.SH \"\\{0,1\\}$2\"\\{0,1\\}\$/,/^\\.SH /p" "$1" |
    sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\f[BIRP]//g' -e 's/\\c$//' \
        -e 's/^\.[A-Z][A-Z]* *//' -e 's/"//g'
}

# The texts of steps:: and reasons:: in messages.h, one a line; a text with
# "%s" in it stands for its pieces.
texts=$(sed -n '/^namespace \(steps\|reasons\) {/,/^}/p' \
            "$source/platform/messages.h" |
        tr '\n' ' ' | sed 's/;/;\n/g' |
        sed -n 's/.*inline constexpr char [A-Z_0-9]*\[\] *= *"\(.*\)";.*/\1/p' |
        sed 's/" *"//g' | sed 's/%s/\n/g' | sed 's/^ *//; s/ *$//' |
        grep -v '^$')
[ -n "$texts" ] || fail "no texts found in platform/messages.h"
diagnostics=$(section "$source/doc/tessaron-probe.1" DIAGNOSTICS | tr '\n' ' ')
windows=$(tr '\n' ' ' <"$source/packaging/README.TXT" | tr -s ' ')
echo "$texts" | while IFS= read -r text; do
  case $diagnostics in *"$text"*) ;;
    *) echo "documented: '$text' is not in tessaron-probe(1)'s DIAGNOSTICS" >&2
       echo x ;;
  esac
  case $windows in *"$text"*) ;;
    *) echo "documented: '$text' is not in packaging/README.TXT" >&2
       echo x ;;
  esac
done | grep -q x && failed=1

# Long options: NAME for --NAME, --NAME=VALUE and --NAME VALUE.
long_options() { grep -o -- '--[a-z][a-z-]*' | sed 's/^--//' | sort -u; }
for program in probe inspect; do
  eval binary=\$$program
  help=$("$binary" --help | grep '^ *-' | long_options)
  # The tags of the section's items: each line behind a ".TP".
  page=$(sed -n '/^\.SH OPTIONS$/,/^\.SH /p' "$source/doc/tessaron-$program.1" |
         sed -n '/^\.TP$/{n;p;}' | sed -e 's/\\-/-/g' | long_options)
  [ "$help" = "$page" ] ||
    fail "tessaron-$program: --help lists '$(echo $help)', the man page's OPTIONS '$(echo $page)'"
done
# The README's table of the probe's options, and README.TXT's list.
help=$("$probe" --help | grep '^ *-' | long_options)
readme=$(sed -n '/^## Options/,/^## /p' "$source/README.md" | grep '^|' |
         cut -d'|' -f2 | long_options)
[ "$help" = "$readme" ] ||
  fail "--help lists '$(echo $help)', the README's options '$(echo $readme)'"
windows=$(sed -n '/^Options/,/^Exit status/p' "$source/packaging/README.TXT" |
          grep '^ *-' | long_options)
[ "$help" = "$windows" ] ||
  fail "--help lists '$(echo $help)', README.TXT's options '$(echo $windows)'"
[ $failed -eq 0 ] && echo "documented: every text and option is documented"
exit $failed
