"""TPROBE.EXE in DOSBox on a partitioned FAT16 hard-disk image, laid out and
read back with mtools: the converted records byte for byte, a second run over
existing targets, targets with the read-only attribute (which DOSBox does not
enforce: the probe does), a missing \\QVR, a leftover removed and one with the
read-only attribute kept, a hidden target replaced, new targets with the
archive attribute, a volume label QVR beside the directory \\QVR; and
fsck.fat -n clean after every run. Usage: image_test.py DIR_WITH_TPROBE_EXE"""
import os
import sys

from dosbox import Session, lay_out_plain, main, pattern
from expected import *

OPTIONS_SOURCE = pattern(366)
LIST_SOURCE = b"HEADR" + pattern(40 * 107, 9)
NEW_OPTIONS = user_options(OPTIONS_SOURCE)
NEW_LIST = start_list(LIST_SOURCE)


def lay_out(image, old=False):
    lay_out_plain(image, OPTIONS_SOURCE, LIST_SOURCE, old)


def test(scratch, check):
    session = Session(scratch, [os.path.join(sys.argv[1], "TPROBE.EXE")])
    cases = []

    def case(name, image, expected_out, expected_status, options, listing,
             others=(), arguments=""):
        cases.append((name, image, session.add(image, arguments=arguments),
                      expected_out, expected_status, options, listing, others))

    fresh = session.image("fresh")
    lay_out(fresh)
    case("plain", fresh, HEAD + PLAIN + BLANK, 2, NEW_OPTIONS, NEW_LIST)

    old = session.image("old")
    lay_out(old, old=True)
    # A leftover of an earlier run, and one that is read-only: kept.
    old.write("QVR/TP00C0DE.$$$", b"complete new content of a run that stopped")
    old.write("QVR/TP00FFEE.$$$", b"read-only: not ours to remove")
    old.set_attributes("QVR/TP00FFEE.$$$", "+r")
    case("over old targets", old, HEAD + PLAIN + BLANK, 2, NEW_OPTIONS, NEW_LIST,
         ["TP00FFEE.$$$"])
    # The same again, then once more over its own targets; fsck.fat looks at
    # each image after its last run.
    twice = session.image("twice")
    lay_out(twice, old=True)
    twice.write("QVR/TP00C0DE.$$$", b"complete new content of a run that stopped")
    case("over old targets", twice, HEAD + PLAIN + BLANK, 2, NEW_OPTIONS, NEW_LIST)
    case("again over its own", twice, HEAD + PLAIN + BLANK, 2, NEW_OPTIONS, NEW_LIST)

    read_only = session.image("ro")
    lay_out(read_only, old=True)
    read_only.set_attributes("QVR/EZUSEROP.LD4", "+r")
    # The plan says why, in the words of every host.
    case("dry run, read-only user options", read_only,
         HEAD + PLAIN + BLANK + OPTIONS_ERROR +
         b"\r\nDry run: nothing was written. The plan:\r\n"
         b"\\QVR\\EZUSEROP.LD4: would fail: cannot replace: "
         b"read-only attribute set\r\n"
         b"\\QVR\\EZSTRTLT.LD4: not attempted: the user options would not be "
         b"converted\r\n", 0, b"old options", b"old list", arguments="-n")
    case("read-only user options", read_only, HEAD + PLAIN + BLANK + OPTIONS_ERROR, 0,
         b"old options", b"old list")

    read_only_list = session.image("rolist")
    lay_out(read_only_list, old=True)
    read_only_list.set_attributes("QVR/EZSTRTLT.LD4", "+r")
    case("read-only start list", read_only_list, HEAD + PLAIN + BLANK + LIST_ERROR, 0,
         NEW_OPTIONS, b"old list")

    hidden = session.image("hidden")
    lay_out(hidden, old=True)
    hidden.set_attributes("QVR/EZUSEROP.LD4", "+h")
    case("hidden user options", hidden, HEAD + PLAIN + BLANK, 2, NEW_OPTIONS, NEW_LIST)

    # A label of the directory's name, which DOSBox's function 4300h finds
    # first.
    labelled = session.image("labelled")
    lay_out(labelled)
    labelled.mtools("mlabel", "::QVR")
    case("a label QVR", labelled, HEAD + PLAIN + BLANK, 2, NEW_OPTIONS, NEW_LIST)

    bare = session.image("bare")
    bare.make_dir("GAMES")
    case("no QVR", bare, b"", 2, None, None)
    session.go()

    for name, image, run, out, status, options, listing, others in cases:
        check.context = name
        check.equal(run.out, out, "report")
        check.equal(run.status, status, "status")
    # The images as the last run on each left them.
    seen = set()
    for name, image, run, out, status, options, listing, others in reversed(cases):
        if image.path in seen:
            continue
        seen.add(image.path)
        check.context = name
        check.equal(image.fsck(), "", "fsck.fat -n")
        if options is None:
            check.equal(image.list(""), ["GAMES"], "files")
            continue
        check.equal(image.read("QVR/EZUSEROP.LD4"), options, "user options")
        check.equal(image.read("QVR/EZSTRTLT.LD4"), listing, "start list")
        check.equal(image.list("QVR"),
                    sorted(["asver.ld4", "EZSTRTLT.LD4", "EZUSEROP.LD4", "LBL5.LD4",
                            "STRTLIST.LD4"] + list(others)), "files")
    # As DOS gives any file it creates: the archive attribute.
    check.context = "plain"
    for name in ("EZUSEROP.LD4", "EZSTRTLT.LD4"):
        check.equal(fresh.attributes("QVR/" + name)[:12].strip(), "A",
                    name + " attributes")
    # DOSBox 0.74's function 4301h changes no attribute, so that the hidden
    # attribute the host gives the new target back cannot be seen here.
    check.context = "read-only user options"
    check.expect("R" in read_only.attributes("QVR/EZUSEROP.LD4")[:12],
                 "no longer read-only")


if __name__ == "__main__":
    main(test)
