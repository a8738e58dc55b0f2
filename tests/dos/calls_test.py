"""The order of TPROBE.EXE's INT 21h calls, read from TPFAULT.EXE's call log
(platform/dos/fault.h) of runs where no call fails, as the POSIX durability
test reads strace's log: each temporary file is written, committed
(function 68h) and only then closed; an old target is deleted just before
the temporary file is renamed to its name, with nothing in between; its
hidden, system and archive attributes are given back after the rename
(4301h), and a new target gets none; a leftover of an earlier run is
removed before the first temporary file is made. Over old targets on a
FAT16 image (whose attributes are the drive's own) and on a fresh folder.
Usage: calls_test.py DIR"""
import os
import sys

from dosbox import Session, lay_out_plain, main, pattern
from expected import *

OPTIONS_SOURCE = pattern(366)
LIST_SOURCE = b"HEADR" + pattern(3 * 107, 9)
TARGETS = ("\\QVR\\EZUSEROP.LD4", "\\QVR\\EZSTRTLT.LD4")
LEFTOVER = "\\QVR\\TP00C0DE.$$$"
HIDDEN, SYSTEM, ARCHIVE = 0x02, 0x04, 0x20


def order(check, calls, target, old_attributes):
    """Checks the calls that put |target| in place; gives the number of the
    last of them."""
    renames = [c for c in calls if c.function == "56" and c.arguments[1] == target]
    if not check.equal(len(renames), 1, "renames to %s" % target):
        return 0
    rename = renames[0]
    temporary = rename.arguments[0]
    created = [c for c in calls if c.function == "5B" and c.arguments == [temporary]]
    if not check.equal(len(created), 1, "creations of %s" % temporary):
        return 0
    handle = created[0].results[0]
    # What was done with the temporary file's handle, in order, up to the
    # rename.
    on_handle = [c.function for c in calls
                 if created[0].number < c.number < rename.number and
                 c.function in ("40", "68", "3E") and c.arguments[0] == handle]
    check.expect(len(on_handle) >= 3 and set(on_handle[:-2]) == {"40"} and
                 on_handle[-2:] == ["68", "3E"],
                 "%s: written, committed and then closed: %s" % (target, on_handle))
    before = calls[rename.number - 2]
    after = calls[rename.number] if rename.number < len(calls) else None
    if old_attributes is None:
        check.expect(not any(c.function == "41" and c.arguments == [target] for c in calls),
                     "%s deleted, though there was none" % target)
        check.expect(not any(c.function == "4301" for c in calls),
                     "attributes set on a new target")
        return rename.number
    check.equal((before.function, before.arguments, before.error), ("41", [target], 0),
                "the call just before %s's rename" % target)
    looked_at = [c for c in calls if c.function == "4300" and c.arguments == [target] and
                 c.number < created[0].number]
    check.expect(looked_at and all(c.results == [old_attributes] for c in looked_at),
                 "%s's attributes looked at: %s" % (target, looked_at))
    wanted = old_attributes & (HIDDEN | SYSTEM | ARCHIVE)
    check.equal((after.function, after.arguments, after.error) if after else None,
                ("4301", [target, wanted], 0), "the call just after %s's rename" % target)
    return rename.number + 1


def test(scratch, check):
    build = sys.argv[1]
    session = Session(scratch, [os.path.join(build, "TPROBE.EXE"),
                                os.path.join(build, "TPFAULT.EXE")])
    # Two old targets with other attributes each (mtools gives a copied file
    # the archive attribute), and a leftover.
    image = session.image("old")
    lay_out_plain(image, OPTIONS_SOURCE, LIST_SOURCE, old=True)
    image.set_attributes("QVR/EZUSEROP.LD4", "+h", "+s")
    image.set_attributes("QVR/EZSTRTLT.LD4", "+h")
    image.write("QVR/TP00C0DE.$$$", b"complete content of a run that stopped")
    over_old = session.add(image, "TPFAULT.EXE", "0", log=True)
    fresh = session.folder("fresh")
    lay_out_plain(fresh, OPTIONS_SOURCE, LIST_SOURCE)
    on_fresh = session.add(fresh, "TPFAULT.EXE", "0", log=True)
    session.go()

    check.context = "over old targets on FAT16"
    check.equal((over_old.out, over_old.err, over_old.status), (HEAD + PLAIN + BLANK, b"", 2),
                "report, standard error, status")
    check.equal(image.fsck(), "", "fsck.fat -n")
    check.equal(image.read("QVR/EZUSEROP.LD4"), user_options(OPTIONS_SOURCE), "user options")
    check.equal(image.read("QVR/EZSTRTLT.LD4"), start_list(LIST_SOURCE), "start list")
    calls = over_old.calls
    removed = [c.number for c in calls if c.function == "41" and c.arguments == [LEFTOVER]]
    first_creation = min([c.number for c in calls if c.function == "5B"] or [0])
    check.expect(len(removed) == 1 and removed[0] < first_creation,
                 "the leftover removed before the first temporary file is made: %s" % removed)
    # The user options are put in place before the start list is begun.
    options_done = order(check, calls, TARGETS[0], HIDDEN | SYSTEM | ARCHIVE)
    list_begun = min([c.number for c in calls if c.arguments[:1] == ["\\QVR\\STRTLIST.LD4"]]
                     or [0])
    check.expect(0 < options_done < list_begun, "the start list begun at call %d, the "
                 "user options done at %d" % (list_begun, options_done))
    order(check, calls, TARGETS[1], HIDDEN | ARCHIVE)

    check.context = "new targets on a folder"
    check.equal((on_fresh.out, on_fresh.status), (HEAD + PLAIN + BLANK, 2), "report, status")
    for target in TARGETS:
        order(check, on_fresh.calls, target, None)


if __name__ == "__main__":
    main(test)
