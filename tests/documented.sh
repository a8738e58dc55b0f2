#!/bin/sh
# What the programs say is what their documents say:
# - every step and cause of platform/messages.h that the probe's code names
#   stands word for word in the DIAGNOSTICS of doc/tessaron-probe.1, those
#   the Windows host can give also in the Windows user's packaging/README.TXT,
#   and those tessaron-inspect names in doc/tessaron-inspect.1;
# - every step and cause that the DOS host can give, and every exit status,
#   stands in packaging/dos-readme.txt;
# - the man page's OPTIONS say the defaults of every host;
# - every fixed cause has a stable error code (platform/error_codes.cc), and
#   every code stands with its meaning in both man pages and README.TXT;
# - the long options that --help lists are those of the man page's OPTIONS
#   and of the README's (and README.TXT's) options, for both programs, and
#   every option --help lists stands in the man page's SYNOPSIS;
# - what -v says of a file changed, left or kept (changes:: of messages.h)
#   stands in the man page, README.TXT and the DOS README.TXT, beside the
#   steps and causes;
# - every exit status --help names is in the man page's EXIT STATUS,
#   README.TXT's and the README's;
# - every key and every outcome word that the probe's --json writes, on
#   drives that give them all, stands in the JSON sections of the man page,
#   README.TXT and the DOS README.TXT;
# - tessaron-inspect's own steps and causes stand in README.TXT too, and no
#   man page shows 0xFE as anything but the black square the programs print.
# A new outcome, key, option or message fails the check until every
# document that lists its kind has it.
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

# The texts of steps:: and reasons:: in messages.h as "NAME TEXT" lines; a
# text with "%s" in it stands for its pieces.
named_texts=$(sed -n '/^namespace \(steps\|reasons\|changes\) {/,/^}/p' \
                  "$source/platform/messages.h" |
              tr '\n' ' ' | sed 's/";/";\n/g' |
              sed -n 's/.*inline constexpr char \([A-Z_0-9]*\)\[\] *= *"\(.*\)";.*/\1 \2/p' |
              sed 's/" *"//g')
[ -n "$named_texts" ] || fail "no texts found in platform/messages.h"

# The causes of the refusals that a host's facts lead to (the rules of
# platform/rules.cc, which every host shares): "reasons::NAME" for each fact
# that the code in DIRS finds.
fact_reasons() {
  (cd "$source" && grep -rhoE 'facts\.[a-z_]+ *=|file_kind::(directory|other)' "$@") |
    sed -e 's/file_kind::.*/NOT_A_REGULAR_FILE/' \
        -e 's/facts\.read_only.*/READ_ONLY/' \
        -e 's/facts\.writable.*/NOT_WRITABLE/' \
        -e 's/facts\.owned_by_another.*/OWNED_BY_ANOTHER/' \
        -e 's/facts\.more_than_one_name.*/MORE_THAN_ONE_NAME/' \
        -e 's/facts\.owner_kept.*/OWNER_NOT_KEPT/' \
        -e 's/facts\.attributes_readable.*/ATTRIBUTES_UNREADABLE/' \
        -e 's/facts\.changed.*/CHANGED/' \
        -e 's/facts\.directory_writable.*/DIRECTORY_NOT_WRITABLE/' |
    grep -v '^facts' | sed 's/^/reasons::/'
}

# The texts that the code in DIRS names, one piece a line.
texts_of() {
  used=$( (cd "$source" && grep -rhoE '(steps|reasons|changes)::[A-Z_0-9]+' "$@";
           fact_reasons "$@") | sed 's/.*:://' | sort -u)
  echo "$named_texts" | while read -r name text; do
    case " $(echo $used) " in *" $name "*)
      printf '%s\n' "$text" | sed 's/%s/\n/g' | sed 's/^ *//; s/ *$//' |
        grep -v '^$' ;;
    esac
  done
}

# Each text must stand in the document given (as one line of text).
check() {  # check DOCUMENT-TEXT WHERE TEXTS
  printf '%s\n' "$3" | while IFS= read -r text; do
    [ -n "$text" ] || continue
    case $1 in *"$text"*) ;;
      *) echo "documented: '$text' is not in $2" >&2
         echo x ;;
    esac
  done | grep -q x && return 1
  return 0
}

# What the probe can print on any host: its man page's DIAGNOSTICS; what it
# can print on Windows: the Windows user's README.TXT; what tessaron-inspect
# prints: its own man page.
shared="platform/stream.cc platform/diagnostic.cc platform/arguments.cc platform/replace.cc platform/events.cc probe convert"
diagnostics=$(section "$source/doc/tessaron-probe.1" DIAGNOSTICS | tr '\n' ' ' | tr -s ' ')
windows=$(tr '\r\n' '  ' <"$source/packaging/README.TXT" | tr -s ' ')
inspect_page=$(sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\f[BIRP]//g' \
                   -e 's/^\.[A-Z][A-Z]* *//' -e 's/"//g' \
                   "$source/doc/tessaron-inspect.1" | tr '\n' ' ' | tr -s ' ')
check "$diagnostics" "tessaron-probe(1)'s DIAGNOSTICS" \
  "$(texts_of $shared platform/posix platform/win32)" || failed=1
check "$windows" "packaging/README.TXT" "$(texts_of $shared platform/win32)" ||
  failed=1
check "$inspect_page" "tessaron-inspect(1)" "$(texts_of inspect)" || failed=1
# What TPROBE.EXE can print, and every exit status, in the DOS README.TXT.
dos=$(tr '\r\n' '  ' <"$source/packaging/dos-readme.txt" | tr -s ' ')
# DOS says a refusal in its own words (platform/rules.cc): it has no users.
check "$dos" "packaging/dos-readme.txt" \
  "$(texts_of $shared platform/dos |
     sed 's/^not writable by this user$/access denied/')" ||
  failed=1
for status in 0 1 2 64 66; do
  grep -q "^ *$status  *[a-z]" "$source/packaging/dos-readme.txt" ||
    fail "exit status $status is not in packaging/dos-readme.txt"
done

# The options are the same on every host, their defaults each host's: the
# man page says each default that some host's --help gives.
options_page=$(section "$source/doc/tessaron-probe.1" OPTIONS | tr '\n' ' ' | tr -s ' ')
for default in "the working directory" "is C on POSIX" "the current drive's root" \
               "the drive's own"; do
  case $options_page in *"$default"*) ;;
    *) fail "the man page's OPTIONS do not say the default '$default'" ;;
  esac
done

# The error codes: every fixed reason of messages.h has one in
# platform/error_codes.cc, and each code of its list stands, with its
# meaning, in both man pages and in README.TXT.
codes_source="$source/platform/error_codes.cc"
for name in $(sed -n '/^namespace reasons {/,/^}/p' "$source/platform/messages.h" |
              sed -n 's/.*inline constexpr char \([A-Z_0-9]*\)\[\].*/\1/p'); do
  grep -q "reasons::$name," "$codes_source" ||
    fail "reasons::$name has no code in platform/error_codes.cc"
done
codes=$(sed -n '/^constexpr error_code_entry LIST\[\] = {/,/^};/p' "$codes_source" |
        tr '\n' ' ' | sed 's/" *"//g' |
        grep -o '{"[a-z0-9-]*", *MEANING("[^"]*")}' |
        sed 's/{"\([a-z0-9-]*\)", *MEANING("\([^"]*\)")}/\1 \2/')
[ -n "$codes" ] || fail "no codes found in platform/error_codes.cc"
plain() { sed -e 's/\\-/-/g' -e 's/\\e/\\/g' "$1" | tr -s ' '; }
for document in doc/tessaron-inspect.1 doc/tessaron-probe.1 packaging/README.TXT; do
  text=$(plain "$source/$document")
  printf '%s\n' "$codes" | while read -r code meaning; do
    printf '%s\n' "$text" | grep -qxF " $code $meaning" ||
      printf '%s\n' "$text" | grep -qxF "$code $meaning" ||
      echo "documented: error code '$code' ($meaning) is not in $document" >&2
  done
done 2>&1 | grep . >&2 && failed=1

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
# The synopses: every option that --help lists, by its short name where it
# has one, stands in the man page's SYNOPSIS.
for program in probe inspect; do
  eval binary=\$$program
  synopsis=$(section "$source/doc/tessaron-$program.1" SYNOPSIS | tr '\n' ' ' |
             sed 's/ //g')
  "$binary" --help | grep '^ *-' | sed 's/^ *//; s/  .*//; s/,.*//; s/[= ].*//' |
    while read -r option; do
      case $synopsis in *"$option"*) ;;
        *) echo "documented: tessaron-$program's SYNOPSIS has no $option" >&2
           echo x ;;
      esac
    done | grep -q x && failed=1

  # The programs print 0xFE as U+25A0 (a black square), never as a white one.
  grep -n '\\(sq\|□' "$source/doc/tessaron-$program.1" >&2 &&
    fail "doc/tessaron-$program.1 shows 0xFE as a white square; the programs print ■"
done

# The exit statuses that --help names stand in every document that lists
# them: the man page's EXIT STATUS, README.TXT's, the README's.
statuses=$("$probe" --help | sed -n '/^Exit status:/,/^$/p' | tr '\n' ' ' |
           grep -oE '(^|[ :,;]) *[0-9]+ [a-z]' | grep -oE '[0-9]+')
[ -n "$statuses" ] || fail "no exit statuses in --help"
exit_page=$(section "$source/doc/tessaron-probe.1" "EXIT STATUS")
exit_windows=$(tr -d '\r' <"$source/packaging/README.TXT" | sed -n '/^Exit status/,/^Undoing/p')
exit_readme=$(sed -n '/^## Exit status/,/^## /p' "$source/README.md")
for status in $statuses; do
  printf '%s\n' "$exit_page" | grep -qx "$status" ||
    fail "exit status $status is not in tessaron-probe(1)'s EXIT STATUS"
  printf '%s\n' "$exit_windows" | grep -q "^ *$status  *[a-z]" ||
    fail "exit status $status is not in packaging/README.TXT"
  printf '%s\n' "$exit_readme" | grep -q "^| *\`$status\`" ||
    fail "exit status $status is not in the README's Exit status"
done

# The JSON outcome as the probe writes it on drives that give every key and
# every word: each key, and each outcome and exit meaning, stands in the
# JSON sections of the man page, README.TXT and the DOS README.TXT.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
drive=$scratch/drive
cp -R "$source/sample/drive" "$drive"
json() { "$probe" --json "$@" 2>/dev/null || true; }
{
  json -n -C "$drive"                  # would create
  json -C "$drive"                     # created
  json -C "$drive"                     # unchanged
  printf 'abc' >>"$drive/QVR/STRTLIST.LD4"
  json -C "$drive"                     # a trailing piece dropped
  printf 'older' >"$drive/QVR/EZUSEROP.LD4"
  json -n -b -C "$drive"               # would replace, would keep
  json -b -C "$drive"                  # replaced, kept
  printf 'older' >"$drive/QVR/EZUSEROP.LD4"
  json -b -C "$drive"                  # a backup left as it is
  chmod 0 "$drive/QVR/LBL5.LD4"        # failed (not as root: not attempted)
  json -C "$drive"
  rm -f "$drive/QVR/EZSTRTLT.LD4" "$drive/QVR/EZUSEROP.LD4"
  mkdir "$drive/QVR/EZUSEROP.LD4"
  chmod 644 "$drive/QVR/LBL5.LD4"
  json -C "$drive"                     # failed
  json -C "$scratch/empty"             # 66
  json --bogus                         # 64
  mkdir "$scratch/bare"
  json -C "$scratch/bare"              # no version file
} >"$scratch/outcomes"
keys=$(grep -o '"[a-z_]*": ' "$scratch/outcomes" | sed 's/"\(.*\)": /\1/' | sort -u)
words=$(grep -oE '"(outcome|exit_meaning)": "[^"]*"' "$scratch/outcomes" |
        sed 's/.*: "\(.*\)"/\1/' | sort -u)
[ -n "$keys" ] && [ -n "$words" ] || fail "the probe wrote no JSON keys"
json_page=$(section "$source/doc/tessaron-probe.1" "JSON OUTPUT")
json_windows=$(tr -d '\r' <"$source/packaging/README.TXT" |
               sed -n '/^The outcome for scripts/,$p')
json_dos=$(tr -d '\r' <"$source/packaging/dos-readme.txt" |
           sed -n '/^The outcome for scripts/,/^Needs DOS/p')
for where in "tessaron-probe(1)'s JSON OUTPUT:json_page" \
             "packaging/README.TXT:json_windows" \
             "packaging/dos-readme.txt:json_dos"; do
  eval text=\$${where##*:}
  name=${where%:*}
  for key in $keys; do
    printf '%s\n' "$text" | grep -qE "\"$key\"|^ *$key( |$)" ||
      fail "the JSON key '$key' is not in $name"
  done
  printf '%s\n' "$words" | while IFS= read -r word; do
    printf '%s\n' "$text" | tr '\n' ' ' | tr -s ' ' | grep -qF "$word" ||
      echo "documented: the JSON word '$word' is not in $name" >&2
  done 2>&1 | grep . >&2 && failed=1
done

# The README's lines of -v: each change the programs can name is there.
changes=$(sed -n '/^namespace changes {/,/^}/p' "$source/platform/messages.h" |
          tr '\n' ' ' | sed 's/";/";\n/g' |
          sed -n 's/.*inline constexpr char [A-Z_0-9]*\[\] *= *"\(.*\)";.*/\1/p' |
          sed 's/" *"//g')
[ -n "$changes" ] || fail "no changes found in platform/messages.h"
check "$(sed -n '/^## What -v says/,/^## /p' "$source/README.md" | tr '\n' ' ' |
         tr -s ' ')" "the README's What -v says" "$changes" || failed=1

# tessaron-inspect's own steps and causes stand in the Windows user's
# README.TXT too, beside the probe's.
check "$(tr '\r\n' '  ' <"$source/packaging/README.TXT" | tr -s ' ')" \
  "packaging/README.TXT (tessaron-inspect)" "$(texts_of inspect)" ||
  failed=1
[ $failed -eq 0 ] && echo "documented: every text and option is documented"
exit $failed
