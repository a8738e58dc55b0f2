"""TPROBE.EXE converting again and again on a FAT16 image in DOSBox, and
DOSBox killed at a seeded moment: whatever it had not yet written to the
image is lost, as in a power cut. Each target must then be old or new, or
missing while a temporary file holds its complete new content (a cut between
the delete and the rename), and no longer old once a run has ended with
status 2; fsck.fat -n may find only what a cut
of the run under way leaves (a leftover temporary file whose chain is longer
than its size, clusters that no file holds); the next run must convert, remove
the leftover and leave nothing else, and fsck.fat must find no more than
clusters that no file holds. TESSARON_DOS_CUTS sets the rounds (default 6),
TESSARON_DOS_CUT_SEED the seed (printed). Usage: cut_test.py DIR_WITH_TPROBE_EXE"""
import os
import random
import re
import sys
import time

from dosbox import Session, lay_out_plain, main, pattern
from expected import start_list, user_options

OPTIONS_SOURCE = pattern(366)
# 400 entries: each run writes about 100 KB, so that a cut often falls inside
# a write.
LIST_SOURCE = b"HEADR" + pattern(400 * 107, 9)
NEW_OPTIONS = user_options(OPTIONS_SOURCE)
NEW_LIST = start_list(LIST_SOURCE)
OLD_OPTIONS = b"old options"
OLD_LIST = b"old list"
LEFTOVER = re.compile(r"TP[0-9A-F]{6}\.\$\$\$$")

# What fsck.fat -n says about what a cut leaves: its frame, a leftover whose
# chain is longer than its size, clusters that no file holds, and the two
# copies of the FAT apart where the cut came between their writes (a sector
# the next run does not write again stays apart).
FRAME = re.compile(r"^(fsck\.fat [0-9].*|Leaving filesystem unchanged\.|.*: [0-9]+ files, "
                   r"[0-9]+/[0-9]+ clusters|FATs differ but appear to be intact\.|"
                   r"  Using first FAT\.|Reclaimed [0-9]+ unused clusters? \([0-9]+ "
                   r"bytes\)( in [0-9]+ chains?)?\.|)$")


def findings(report, leftover_allowed):
    """The lines of fsck.fat's |report| beyond what a cut leaves."""
    lines = report.splitlines()
    left = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if (leftover_allowed and re.match(r"^/QVR/TP[0-9A-F]{6}\.\$\$\$$", line)
                and i + 2 < len(lines)
                and re.match(r"^  File size is ([0-9]+) bytes, cluster chain length is "
                             r"> \1 bytes\.$", lines[i + 1])
                and re.match(r"^  Truncating file to [0-9]+ bytes\.$", lines[i + 2])):
            i += 3
            continue
        if not FRAME.match(line):
            left.append(line)
        i += 1
    return left


def test(scratch, check):
    seed = int(os.environ.get("TESSARON_DOS_CUT_SEED", str(int(time.time()) % 100000)))
    rounds = int(os.environ.get("TESSARON_DOS_CUTS", "6"))
    print("DOS power cuts: seed %d, %d rounds" % (seed, rounds))
    moments = random.Random(seed)
    program = os.path.join(sys.argv[1], "TPROBE.EXE")
    for round_number in range(1, rounds + 1):
        moment = moments.uniform(0.0, 2.5)
        check.context = "round %d, cut %.3f s into the runs (seed %d)" % (
            round_number, moment, seed)
        here = os.path.join(scratch, "r%d" % round_number)
        os.makedirs(os.path.join(here, "loop"))
        os.makedirs(os.path.join(here, "next"))
        loop = Session(os.path.join(here, "loop"), [program])
        image = loop.image("drive")
        lay_out_plain(image, OPTIONS_SOURCE, LIST_SOURCE, old=True)
        for _ in range(60):
            loop.add(image)
        ready = loop.cut(moment)

        leftovers = [image.read("QVR/" + name) for name in image.list("QVR")
                     if LEFTOVER.match(name)]
        for target, old, new in (("EZUSEROP.LD4", OLD_OPTIONS, NEW_OPTIONS),
                                 ("EZSTRTLT.LD4", OLD_LIST, NEW_LIST)):
            if image.exists("QVR/" + target):
                now = image.read("QVR/" + target)
                state = ("new" if now == new else "old" if now == old
                         else "torn (%d bytes)" % len(now))
            else:
                state = "in the window" if new in leftovers else "missing"
            check.expect(state in ("old", "new", "in the window"),
                         "%s %s after the cut" % (target, state))
            if ready:
                check.expect(state != "old", "%s old, though a run had exited 2" % target)
        check.equal(findings(image.fsck(), True), [], "fsck.fat -n after the cut")

        following = Session(os.path.join(here, "next"), [program])
        run = following.add(image)
        following.go()
        check.equal(run.status, 2, "the next run's status")
        check.equal(image.read("QVR/EZUSEROP.LD4"), NEW_OPTIONS, "user options after the next run")
        check.equal(image.read("QVR/EZSTRTLT.LD4"), NEW_LIST, "start list after the next run")
        check.equal([name for name in image.list("QVR") if LEFTOVER.match(name)], [],
                    "leftovers after the next run")
        check.equal(findings(image.fsck(), False), [], "fsck.fat -n after the next run")
        print("round %d: cut %.3f s in, after %d runs exited 2" % (
            round_number, moment, len(ready)))


if __name__ == "__main__":
    main(test)
