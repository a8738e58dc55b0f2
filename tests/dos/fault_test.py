"""The fault table: TPFAULT.EXE, the probe whose K-th INT 21h call fails
(platform/dos/fault.h), run in DOSBox for every K that a converting run
reaches, on a fresh plain drive and on one with old targets. Each run must
end with each target either as it was or complete and new, no temporary
file left, and a status that says which: 2 only when both are new. A run of
TPROBE.EXE after each then converts the drive.

Then Ctrl-C (INT 23h) before each call of a run over old targets: the run
ends with status 0, each target old or new, and a temporary file left only
in the one window between the delete of the old target and the rename, and
then complete; the next run removes it and converts. And the faults and
the Ctrl-C over old targets on FAT16 images, fsck.fat -n clean after each,
also over hidden and system targets with a leftover beside them.

From the call log (platform/dos/fault.h) of each faulted run: a run that
fails writes nothing after the failed call (no file made, written,
committed, renamed or given attributes, nothing deleted but its own
temporary file), and one that still converts met its failure only where a
retry or a leftover search may pass it by; and every kind of call that a
conversion makes was made to fail at least once.

With -v: two calls in a row failing over old targets, so that a rename
fails twice after the old target is gone, must keep the new content under
the temporary name and name it; and a leftover whose removal fails must be
named, and left. Usage: fault_test.py DIR"""
import os
import re
import sys

from dosbox import STACK_USED, Session, lay_out_plain, main, pattern
from expected import *

OPTIONS_SOURCE = pattern(366)
LIST_SOURCE = b"HEADR" + pattern(3 * 107, 9)
NEW_OPTIONS = user_options(OPTIONS_SOURCE)
NEW_LIST = start_list(LIST_SOURCE)
# More than a converting run makes: the last ones must come back unreached.
MOST = 90
# What a killed run leaves.
LEFTOVER = "TP00ABCD.$$$"
TARGETS = ("\\QVR\\EZUSEROP.LD4", "\\QVR\\EZSTRTLT.LD4")
# Every kind of call a conversion makes, by its function (platform/dos/calls.h:
# all but seek, which the host does not use, version, made before the
# failing table is in place, and the end, which cannot fail).
EVERY_CALL = {"3D", "5B", "3F", "40", "68", "3E", "41", "56", "4300", "4301", "19", "36",
              "1A", "4E", "4F", "35", "25"}


def is_temporary(path):
    name = path.rsplit("\\", 1)[-1]
    return len(name) == 12 and name.startswith("TP") and name.endswith(".$$$")


def is_target(path):
    return path.upper().rsplit("\\", 1)[-1] in ("EZUSEROP.LD4", "EZSTRTLT.LD4")


def after_failure(check, calls, k, status):
    """Checks what a run whose K-th call failed did after it."""
    failed = calls[k - 1]
    if not check.equal((failed.number, failed.error), (k, 83), "the failed call"):
        return
    if status == 0:
        for c in calls[k:]:
            check.expect(c.function not in ("5B", "56", "4301", "68") and
                         not (c.function == "40" and c.arguments[0] not in (1, 2)) and
                         not (c.function == "41" and not is_temporary(c.arguments[0])),
                         "after the failed call %r: %r" % (failed, c))
        return
    # Converted all the same: the failure was one that a retry, a later look
    # or the leftover search passes by, a look at the free room (a drive
    # that tells none is written as before), or the report's own write.
    passed_by = failed.function in ("35", "25", "1A", "4E", "4F", "4300", "36")
    if failed.function == "3E":
        opened = [c for c in calls[:k - 1] if c.function in ("3D", "5B") and
                  c.results == failed.arguments]
        passed_by = bool(opened) and opened[-1].function == "3D" and opened[-1].arguments[1] == 0
    elif failed.function == "3D":
        # The open that compares an old target with the new content: the
        # target is then replaced without it.
        passed_by = failed.arguments[1] == 0 and is_target(failed.arguments[0])
    elif failed.function == "3F":
        # A read of that open: a difference, and the target is replaced.
        opened = [c for c in calls[:k - 1] if c.function in ("3D", "5B") and
                  c.results == failed.arguments[:1]]
        passed_by = (bool(opened) and opened[-1].function == "3D" and
                     opened[-1].arguments[1] == 0 and
                     is_target(opened[-1].arguments[0]))
    elif failed.function == "40":
        passed_by = failed.arguments[0] == 1
    elif failed.function == "41":
        passed_by = is_temporary(failed.arguments[0])
    elif failed.function == "56":
        retry = calls[k] if k < len(calls) else None
        passed_by = retry is not None and (retry.function, retry.arguments, retry.error) == (
            "56", failed.arguments, 0)
    check.expect(passed_by, "status 2 after the failed call %r" % failed)


def lay_out(drive, old):
    lay_out_plain(drive, OPTIONS_SOURCE, LIST_SOURCE, old)


def target(drive, name):
    return drive.read("QVR/" + name) if drive.exists("QVR/" + name) else None


def test(scratch, check):
    build = sys.argv[1]
    session = Session(scratch, [os.path.join(build, "TPROBE.EXE"),
                                os.path.join(build, "TPFAULT.EXE")])
    scenarios = {}
    for old in (False, True):
        runs = []
        for k in range(1, MOST + 1):
            drive = session.folder("%s%d" % ("old" if old else "new", k))
            lay_out(drive, old)
            faulted = session.add(drive, "TPFAULT.EXE", str(k))
            runs.append((k, drive, faulted, session.add(drive)))
        scenarios[old] = runs
    # The host cannot look at a drive between two runs of one session, so
    # each faulted run is made twice: on a twin that is looked at after it,
    # and on a drive that a run of TPROBE.EXE then repairs.
    twins = {}
    for old in (False, True):
        for k in range(1, MOST + 1):
            twin = session.folder("%stwin%d" % ("old" if old else "new", k))
            lay_out(twin, old)
            twins[(old, k)] = (twin, session.add(twin, "TPFAULT.EXE", str(k), log=True))
    # From the third call on: before it (the first two calls install the
    # probe's handler) DOS's own handler ends the program, which has touched
    # nothing, and in a batch file asks whether to end the batch too.
    breaks = []
    for k in range(3, MOST + 1):
        twin = session.folder("break%d" % k)
        lay_out(twin, True)
        run = session.add(twin, "TPFAULT.EXE", "B%d" % k)
        drive = session.folder("breakfix%d" % k)
        lay_out(drive, True)
        session.add(drive, "TPFAULT.EXE", "B%d" % k)
        breaks.append((k, twin, run, drive, session.add(drive)))
    # The same over old targets on small FAT16 images: besides the targets,
    # fsck.fat -n finds nothing after any of the faulted runs.
    images = []
    for k in range(1, MOST + 1):
        image = session.image("fault%d" % k, small=True)
        lay_out(image, True)
        images.append((k, image, session.add(image, "TPFAULT.EXE", str(k))))
    # Over hidden and system targets, with a leftover beside them.
    hidden = []
    for k in range(1, MOST + 1):
        image = session.image("hidden%d" % k, small=True)
        lay_out(image, True)
        image.set_attributes("QVR/EZUSEROP.LD4", "+h", "+s")
        image.set_attributes("QVR/EZSTRTLT.LD4", "+h")
        image.write("QVR/" + LEFTOVER, b"complete, from a run that stopped")
        hidden.append((k, image, session.add(image, "TPFAULT.EXE", str(k), log=True)))
    # And Ctrl-C before each call there.
    image_breaks = []
    for k in range(3, MOST + 1):
        image = session.image("break%d" % k, small=True)
        lay_out(image, True)
        image_breaks.append((k, image, session.add(image, "TPFAULT.EXE", "B%d" % k)))
    # -v: two failing calls from K on, over old targets; and one failing
    # call with a leftover beside them.
    doubled = []
    leftover = []
    for k in range(1, MOST + 1):
        twin = session.folder("double%d" % k)
        lay_out(twin, True)
        doubled.append((k, twin, session.add(
            twin, "TPFAULT.EXE", "%d*2 -v" % k)))
        twin = session.folder("left%d" % k)
        lay_out(twin, True)
        twin.write("QVR/" + LEFTOVER, b"left by a killed run")
        leftover.append((k, twin, session.add(
            twin, "TPFAULT.EXE", "%d -v" % k)))
    session.go()

    census = set()
    reached = 0
    for k, image, run in hidden:
        check.context = "on FAT16 over hidden targets, call %d fails" % k
        if run.status == 99:
            break
        reached = k
        census.add(run.calls[k - 1].function)
        after_failure(check, run.calls, k, run.status)
        check.equal(image.fsck(), "", "fsck.fat -n")
        files = image.list("QVR", hidden=True)
        for name, old, new in (("EZUSEROP.LD4", b"old options", NEW_OPTIONS),
                               ("EZSTRTLT.LD4", b"old list", NEW_LIST)):
            content = image.read("QVR/" + name) if name in files else None
            check.expect(content in (old, new), "%s: %r" % (name, (content,)[:40]))
            if run.status == 2:
                check.equal(content, new, name)
        # The leftover is gone once a removal of it succeeded, and only
        # then, and is otherwise as it was; nothing else is left.
        removed = any(c.function == "41" and c.arguments == ["\\QVR\\" + LEFTOVER]
                      and c.error == 0 for c in run.calls)
        left = [n for n in files if n.upper().startswith("TP")]
        check.equal(left, [] if removed else [LEFTOVER], "temporary files left")
        if not removed and left:
            check.equal(image.read("QVR/" + LEFTOVER), b"complete, from a run that stopped",
                        "leftover")
    check.context = "on FAT16 over hidden targets"
    check.expect(20 < reached < MOST, "calls reached: %d" % reached)

    kept = 0
    for k, twin, run in doubled:
        check.context = "-v, calls %d and %d fail" % (k, k + 1)
        if run.status == 99:
            break
        err = run.err
        named = re.findall(rb"(\\QVR\\TP[0-9A-F]{6}\.\$\$\$): cannot replace: "
                           rb"the target is gone; its new content is kept here\r+\n", err)
        left = [n for n in twin.list("QVR") if n.upper().startswith("TP")]
        check.equal(sorted(n.upper() for n in left),
                    sorted(n.decode()[5:] for n in named), "temporary files left")
        for name in named:
            kept += 1
            content = twin.read("QVR/" + name.decode()[5:])
            gone = [t for t, new in (("EZUSEROP.LD4", NEW_OPTIONS),
                                     ("EZSTRTLT.LD4", NEW_LIST))
                    if not twin.exists("QVR/" + t) and content == new]
            check.equal(len(gone), 1, "the kept file is a gone target's new content")
            check.equal(run.status, 0, "status")
    check.context = "-v, two calls fail"
    check.expect(kept > 0, "no run kept a target's new content")

    named = 0
    line = re.compile(re.escape(b"\\QVR\\" + LEFTOVER.encode() +
                                b": cannot remove: fail on INT 24h") + rb"\r+\n")
    for k, twin, run in leftover:
        if run.status == 99:
            break
        named += len(line.findall(run.err))
    check.context = "-v, a leftover"
    check.equal(named, 1, "runs that name the leftover they could not remove")

    reached = 0
    for k, image, run in image_breaks:
        check.context = "on FAT16, Ctrl-C before call %d" % k
        if run.status == 99:
            break
        reached = k
        check.equal(run.status, 0, "status")
        check.equal(image.fsck(), "", "fsck.fat -n")
        left = [n for n in image.list("QVR") if n.upper().startswith("TP")]
        for name, old, new in (("EZUSEROP.LD4", b"old options", NEW_OPTIONS),
                               ("EZSTRTLT.LD4", b"old list", NEW_LIST)):
            if image.exists("QVR/" + name):
                check.expect(image.read("QVR/" + name) in (old, new),
                             "%s neither old nor new" % name)
            else:
                check.expect(len(left) == 1 and image.read("QVR/" + left[0]) == new,
                             "%s gone, and beside it %s" % (name, left))
                left = []
        check.equal(left, [], "temporary files left")
    check.context = "on FAT16, Ctrl-C"
    check.expect(20 < reached < MOST, "calls reached: %d" % reached)

    reached = 0
    for k, image, run in images:
        check.context = "on FAT16, call %d fails" % k
        if run.status == 99:
            break
        reached = k
        check.expect(run.status in (0, 2), "status %r" % run.status)
        check.equal(image.fsck(), "", "fsck.fat -n")
        options = image.read("QVR/EZUSEROP.LD4") if image.exists("QVR/EZUSEROP.LD4") else None
        listing = image.read("QVR/EZSTRTLT.LD4") if image.exists("QVR/EZSTRTLT.LD4") else None
        check.expect(options in (b"old options", NEW_OPTIONS), "user options %r" % (options,)[:40])
        check.expect(listing in (b"old list", NEW_LIST), "start list %r" % (listing,)[:40])
        if run.status == 2:
            check.expect(options == NEW_OPTIONS and listing == NEW_LIST,
                         "status 2 without both targets new")
        check.equal([n for n in image.list("QVR") if n.upper().startswith("TP")], [],
                    "temporary files left")
    check.context = "on FAT16"
    check.expect(20 < reached < MOST, "calls reached: %d" % reached)

    reached = 0
    for k, twin, run, drive, repair in breaks:
        check.context = "Ctrl-C before call %d" % k
        if run.status == 99:
            break
        reached = k
        check.equal(run.status, 0, "status")
        check.expect(HEAD.startswith(run.out) or run.out.startswith(HEAD),
                     "report %r" % run.out)
        left = [n for n in twin.list("QVR") if n.upper().startswith("TP")]
        for name, old, new in (("EZUSEROP.LD4", b"old options", NEW_OPTIONS),
                               ("EZSTRTLT.LD4", b"old list", NEW_LIST)):
            content = target(twin, name)
            if content is None:
                # The window: only the complete new content, under its
                # temporary name.
                check.expect(len(left) == 1 and twin.read("QVR/" + left[0]) == new,
                             "%s gone, and beside it %s" % (name, left))
                left = []
            else:
                check.expect(content in (old, new), "%s neither old nor new" % name)
        check.equal(left, [], "temporary files left")
        check.equal(repair.status, 2, "the next run's status")
        check.equal(target(drive, "EZUSEROP.LD4"), NEW_OPTIONS, "repaired user options")
        check.equal(target(drive, "EZSTRTLT.LD4"), NEW_LIST, "repaired start list")
        check.equal([n for n in drive.list("QVR") if n.upper().startswith("TP")], [],
                    "temporary files after the next run")
    check.context = "Ctrl-C"
    check.expect(20 < reached < MOST, "calls reached: %d" % reached)

    for old, runs in scenarios.items():
        reached = 0
        for k, drive, faulted, repair in runs:
            twin, alone = twins[(old, k)]
            check.context = "%s targets, call %d fails" % ("old" if old else "no", k)
            check.equal(alone.status, faulted.status, "status on the twin")
            if faulted.status == 99:
                break
            reached = k
            after_failure(check, alone.calls, k, alone.status)
            census.add(alone.calls[k - 1].function)
            options = target(twin, "EZUSEROP.LD4")
            listing = target(twin, "EZSTRTLT.LD4")
            before = (b"old options", b"old list") if old else (None, None)
            check.expect(options in (before[0], NEW_OPTIONS),
                         "user options neither old nor new: %r" % (options,)[:60])
            check.expect(listing in (before[1], NEW_LIST),
                         "start list neither old nor new: %r" % (listing,)[:60])
            left = [n for n in twin.list("QVR") if n.upper().startswith("TP")]
            check.equal(left, [], "temporary files left")
            # Without -v, a failure is the report's alone.
            check.equal(faulted.err, b"", "standard error")
            status, out = faulted.status, faulted.out
            if status == 2:
                check.expect(options == NEW_OPTIONS and listing == NEW_LIST,
                             "status 2 without both targets new")
                # Only the report's own write can lose it.
                check.expect(out in (HEAD + PLAIN + BLANK, b""), "report %r" % out)
            else:
                check.equal(status, 0, "status")
                endings = (PRIMARY_ERROR, SECONDARY_ERROR, OPTIONS_ERROR, LIST_ERROR)
                check.expect(any(out.endswith(e) for e in endings), "report %r" % out)
                if out.endswith(OPTIONS_ERROR):
                    check.equal(listing, before[1], "start list after failed options")
            check.equal(repair.status, 2, "the next run's status")
            check.equal(target(drive, "EZUSEROP.LD4"), NEW_OPTIONS, "repaired user options")
            check.equal(target(drive, "EZSTRTLT.LD4"), NEW_LIST, "repaired start list")
        check.context = "%s targets" % ("old" if old else "no")
        check.expect(20 < reached < MOST, "calls reached: %d" % reached)
        print("%s targets: a converting run makes %d INT 21h calls"
              % ("old" if old else "no", reached))
    # Both builds keep 8 KB of stack; a run should stay well below 6 KB.
    check.context = "the stack"
    deepest = max(STACK_USED) if STACK_USED else 0
    check.expect(0 < deepest < 0x1800, "the deepest stack of a logged run: %d bytes" % deepest)
    print("the deepest stack of a logged run: %d bytes" % deepest)
    check.context = "every kind of call"
    check.equal(sorted(EVERY_CALL - census), [], "kinds of call never made to fail")


if __name__ == "__main__":
    main(test)
