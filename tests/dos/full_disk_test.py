"""TPROBE.EXE in DOSBox on drives that are full or nearly so: FAT12 floppies
of 360 KB and 1.44 MB and a FAT16 hard-disk image, filled with mtools to the
last cluster, or to one or two clusters left. DOSBox's FAT driver, when no
cluster is free at a new file's first write, says every byte was written and
puts them over the root directory; the probe asks DOS for the room first.
On a drive without room the conversion fails (status 0), old targets are
kept byte for byte and no temporary file is left; with room for the new
file and one cluster to spare it converts; fsck.fat -n is clean after every
run, and -v names the cause on standard error. And TPFAULT.EXE, whose every
write to a file says all its bytes went while none did: the size DOS
records is not the bytes written, so no target is replaced; and whose
function 36h says nothing useful, as a network drive may: converted. Usage:
full_disk_test.py DIR_WITH_TPROBE_EXE"""
import json
import os
import sys

from dosbox import Session, failure_lines, lay_out_plain, main, pattern
from expected import *

OPTIONS_SOURCE = pattern(366)
# One entry: the new start list (250 bytes) takes one cluster.
LIST_SOURCE = b"HEADR" + pattern(107, 9)
OLD = {"EZUSEROP.LD4": b"old options", "EZSTRTLT.LD4": b"old list"}
SOURCES = ["asver.ld4", "LBL5.LD4", "STRTLIST.LD4"]

# name, drive ("360", "1440" or "fat16"), old targets, clusters left free,
# converts
CASES = [
    ("full 360 KB floppy, old targets", "360", True, 0, False),
    ("full 1.44 MB floppy, old targets", "1440", True, 0, False),
    ("full 1.44 MB floppy, no targets", "1440", False, 0, False),
    ("full FAT16, old targets", "fat16", True, 0, False),
    ("full FAT16, no targets", "fat16", False, 0, False),
    # Room for the new file, but none for a directory entry's cluster.
    ("one cluster on a 1.44 MB floppy", "1440", True, 1, False),
    ("one cluster on FAT16", "fat16", True, 1, False),
    # The new file and a cluster to spare: converted.
    ("two clusters on a 360 KB floppy", "360", True, 2, True),
    ("two clusters on FAT16", "fat16", True, 2, True),
]


def test(scratch, check):
    session = Session(scratch, [os.path.join(sys.argv[1], "TPROBE.EXE"),
                                os.path.join(sys.argv[1], "TPFAULT.EXE")])
    runs = []
    for i, (name, kind, old, left, converts) in enumerate(CASES):
        if kind == "fat16":
            drive, letter = session.image("full%d" % i, small=True), "C"
        else:
            drive, letter = session.floppy("full%d" % i, int(kind)), "A"
        lay_out_plain(drive, OPTIONS_SOURCE, LIST_SOURCE, old)
        drive.fill(left)
        runs.append((name, drive, letter, old, converts,
                     session.add(drive, arguments="-v")))
    lies = []
    for name, drive in (("a folder", session.folder("lies")),
                        ("FAT16", session.image("lies", small=True))):
        lay_out_plain(drive, OPTIONS_SOURCE, LIST_SOURCE, True)
        lies.append((name, drive, session.add(drive, "TPFAULT.EXE", "W -v")))
    # --json on a full drive: the failure's code says so.
    full = session.image("fulljson", small=True)
    lay_out_plain(full, OPTIONS_SOURCE, LIST_SOURCE, True)
    full.fill(0)
    run_json = session.add(full, arguments="--json")
    # A drive whose function 36h says nothing useful is written as before.
    unknown = session.folder("unknown")
    lay_out_plain(unknown, OPTIONS_SOURCE, LIST_SOURCE, True)
    run_unknown = session.add(unknown, "TPFAULT.EXE", "S -v")
    session.go()

    check.context = "--json on a full drive"
    check.equal(run_json.status, 0, "status")
    try:
        error = json.loads(run_json.out.decode("utf-8"))["conversions"][0]["error"]
    except (ValueError, KeyError, IndexError, TypeError) as why:
        check.expect(False, "no conversion's error (%s): %r" % (why, run_json.out[:300]))
        error = {}
    check.equal(error.get("code"), "disk-full", "the error's code")
    check.equal(full.read("QVR/EZUSEROP.LD4"), OLD["EZUSEROP.LD4"], "user options")

    check.context = "no room said"
    check.equal((run_unknown.out, failure_lines(run_unknown.err), run_unknown.status),
                (HEAD + PLAIN + BLANK, b"", 2), "report, standard error, status")
    check.equal(unknown.read("QVR/EZUSEROP.LD4"), user_options(OPTIONS_SOURCE),
                "user options")
    for name, drive, run in lies:
        check.context = "writes that say all went, on " + name
        check.equal((run.out, run.err, run.status),
                    (HEAD + PLAIN + BLANK + OPTIONS_ERROR,
                     b"TPROBE: \\QVR\\EZUSEROP.LD4: cannot write: write fault\r\n", 0),
                    "report, standard error, status")
        for target, content in OLD.items():
            check.equal(drive.read("QVR/" + target), content, target)
        check.equal(drive.list("QVR"), sorted(SOURCES + list(OLD)), "files")
        if name == "FAT16":
            check.equal(drive.fsck(), "", "fsck.fat -n")

    for name, drive, letter, old, converts, run in runs:
        check.context = name
        check.equal(drive.fsck(), "", "fsck.fat -n")
        if converts:
            check.equal(run.out, HEAD + PLAIN + BLANK, "report")
            check.equal(run.status, 2, "status")
            check.equal(failure_lines(run.err), b"", "standard error")
            check.equal(drive.read("QVR/EZUSEROP.LD4"),
                        user_options(OPTIONS_SOURCE, letter), "user options")
            check.equal(drive.read("QVR/EZSTRTLT.LD4"), start_list(LIST_SOURCE),
                        "start list")
            check.equal(drive.list("QVR"), sorted(SOURCES + list(OLD)), "files")
            continue
        check.equal(run.out, HEAD + PLAIN + BLANK + OPTIONS_ERROR, "report")
        check.equal(run.status, 0, "status")
        check.equal(run.err,
                    b"TPROBE: \\QVR\\EZUSEROP.LD4: cannot write: disk full\r\n",
                    "standard error")
        kept = OLD if old else {}
        for target, content in kept.items():
            check.equal(drive.read("QVR/" + target), content, target)
        check.equal(drive.list("QVR"), sorted(SOURCES + list(kept)), "files")
        check.equal(drive.list(""), ["FILLER.BIN", "QVR"], "the root")


if __name__ == "__main__":
    main(test)
