"""TPROBE.EXE starting in DOSBox as DOS users start it: under each DOS
version it takes (3.10 to 7.10, DOSBox's "ver set"), refused under 3.0 (2.11
is the folder tests'); loaded from a FAT12 floppy and from a FAT16 hard-disk
image; with LOADFIX's 64 KB taken below it; typed as TPROBE in a batch file
that reads its status with IF ERRORLEVEL; and with only a little memory
free. Its header asks for what it needs and no more (the refusal names
the same amount); with less than that free (but room for the file) it
refuses itself, status 0, nothing touched, also typed in a batch file after
a run that ended 2;
with less than its file DOS refuses to load it (error 8); at every amount
from what it needs up it converts. Usage: start_test.py DIR_WITH_TPROBE_EXE"""
import os
import sys

from dosbox import Session, lay_out_plain, main, pattern
from expected import *

OPTIONS_SOURCE = pattern(366)
LIST_SOURCE = b"HEADR" + pattern(3 * 107, 9)
SOURCES = ["LBL5.LD4", "STRTLIST.LD4", "asver.ld4"]
CONVERTED = sorted(SOURCES + ["EZSTRTLT.LD4", "EZUSEROP.LD4"])
TOO_OLD = b"TPROBE needs DOS 3.1 or later\r\n"
# DOS versions, as DOSBox's "ver set" gives them to function 30h.
TAKEN = [(3, 10), (3, 30), (4, 0), (5, 0), (6, 22), (7, 10)]
REFUSED = [(3, 0)]
# LOADFIX -K takes K KB of DOSBox's conventional memory: with this
# configuration and TPRUN.COM's 64 KB taken, about 568 KB - K are left for
# the program. The runs go from 10 KB more than TPROBE.EXE needs to 10 KB
# less, a KB at a time.
FREE_KB = 568
AROUND_KB = 10
DOS_REFUSED = b"TPRUN: cannot run the program: DOS error 008\r\n"


def header_field(exe, offset):
    return int.from_bytes(exe[offset:offset + 2], "little")


def file_bytes(exe):
    """The memory DOS needs to load an .EXE at all: its program segment
    prefix and its load module, in whole paragraphs."""
    last, pages, header = header_field(exe, 2), header_field(exe, 4), header_field(exe, 8)
    size = pages * 512 - (512 - last if last else 0) - header * 16
    return 256 + (size + 15) // 16 * 16


def asked_bytes(exe):
    """What the header asks DOS for: the file and e_maxalloc's paragraphs."""
    return file_bytes(exe) + header_field(exe, 12) * 16


def upper_names(names):
    return sorted(n.upper() for n in names)


def test(scratch, check):
    program = os.path.join(sys.argv[1], "TPROBE.EXE")
    with open(program, "rb") as f:
        exe = f.read()
    session = Session(scratch, [program])
    plain = HEAD + PLAIN + BLANK
    runs = []  # (name, drive, run, report, status, stderr, files after)

    def case(name, drive, report, status, err, files, **run):
        runs.append((name, drive, session.add(drive, **run), report, status, err, files))

    def folder(name):
        drive = session.folder(name)
        lay_out_plain(drive, OPTIONS_SOURCE, LIST_SOURCE)
        return drive

    for major, minor in TAKEN:
        case("DOS %d.%02d" % (major, minor), folder("v%d%02d" % (major, minor)), plain, 2,
             b"", CONVERTED, before=["ver set %d %d" % (major, minor)], after=["ver set 5 0"])
    for major, minor in REFUSED:
        case("DOS %d.%02d" % (major, minor), folder("v%d%02d" % (major, minor)), b"", 0,
             TOO_OLD, SOURCES, before=["ver set %d %d" % (major, minor)], after=["ver set 5 0"])

    # Loaded by DOSBox's FAT driver from the drive it converts.
    floppy = session.floppy("floppy", 1440)
    lay_out_plain(floppy, OPTIONS_SOURCE, LIST_SOURCE)
    floppy.write("TPROBE.EXE", exe)
    case("from a FAT12 floppy", floppy, plain, 2, b"", CONVERTED, program="a:\\TPROBE.EXE")
    image = session.image("image")
    lay_out_plain(image, OPTIONS_SOURCE, LIST_SOURCE)
    image.write("TPROBE.EXE", exe)
    case("from a FAT16 image", image, plain, 2, b"", CONVERTED, program="c:\\TPROBE.EXE")

    case("above LOADFIX's 64 KB", folder("loadfix"), plain, 2, b"", CONVERTED,
         before=["loadfix"], after=["loadfix -f"])
    # As README.TXT tells an installer to: the name alone, the status read
    # by IF ERRORLEVEL (the batch's own lines), standard error not caught.
    case("typed in a batch file", folder("batch"), plain, 2, None, CONVERTED,
         program="TPROBE", direct=True)
    case("typed, DOS too old", folder("batchold"), b"", 0, None, SOURCES,
         program="TPROBE", direct=True, before=["ver set 3 0"], after=["ver set 5 0"])
    # The amount the refusal names: what the header asks for.
    needed_kb = (asked_bytes(exe) + 1023) // 1024
    too_little = b"TPROBE needs %d KB of free memory\r\n" % needed_kb
    # 4 KB short, after a run that ended 2: this run's own status, 0.
    case("typed in a batch file again", folder("batch2"), plain, 2, None, CONVERTED,
         program="TPROBE", direct=True)
    case("typed, too little memory", folder("batchlow"), b"", 0, None, SOURCES,
         program="TPROBE", direct=True,
         before=["loadfix -%d" % (FREE_KB + 64 - needed_kb + 4)], after=["loadfix -f"])
    # Room for the file alone, less 4 KB.
    case("too little memory for the file", folder("nofile"), b"", None, DOS_REFUSED,
         SOURCES, may_not_start=True,
         before=["loadfix -%d" % (FREE_KB - file_bytes(exe) // 1024 + 4)],
         after=["loadfix -f"])

    # The header lets DOS load it wherever the file fits.
    check.context = "the header"
    check.equal(header_field(exe, 10), 0, "e_minalloc")
    low = []
    middle = FREE_KB - asked_bytes(exe) // 1024
    loadfix_kb = list(range(middle - AROUND_KB, middle + AROUND_KB))
    for kb in loadfix_kb:
        drive = folder("low%d" % kb)
        low.append((kb, drive, session.add(drive, arguments="", may_not_start=True,
                                           before=["loadfix -%d" % kb],
                                           after=["loadfix -f"])))
    session.go()

    for name, drive, run, report, status, err, files in runs:
        check.context = name
        if status is not None:
            check.equal(run.status, status, "status")
        check.equal(run.out, report, "report")
        if err is not None:
            check.equal(run.err, err, "standard error")
        check.equal(upper_names(drive.list("QVR")), upper_names(files), "files in \\QVR")
        if status == 2:
            letter = "A" if drive is floppy else "C"
            check.equal(drive.read("QVR/EZUSEROP.LD4"), user_options(OPTIONS_SOURCE, letter),
                        "user options")
            check.equal(drive.read("QVR/EZSTRTLT.LD4"), start_list(LIST_SOURCE), "start list")

    # Each amount of memory either lets it run and convert, or it refuses
    # itself; the more memory taken, the later a refusal; both are met.
    started = []
    for kb, drive, run in low:
        check.context = "LOADFIX -%d" % kb
        refused = run.err == too_little
        if refused:
            check.equal((run.status, run.out), (0, b""), "status and report")
            check.equal(upper_names(drive.list("QVR")), upper_names(SOURCES), "files in \\QVR")
        else:
            check.equal((run.status, run.out, run.err), (2, plain, b""),
                        "status, report and standard error")
            check.equal(upper_names(drive.list("QVR")), upper_names(CONVERTED), "files in \\QVR")
        started.append(not refused)
    check.context = "LOADFIX"
    print("LOADFIX -%d to -%d: %d started" % (loadfix_kb[0], loadfix_kb[-1], started.count(True)))
    check.expect(True in started and False in started,
                 "wanted runs that start and runs that refuse in LOADFIX -%d to -%d: %s"
                 % (loadfix_kb[0], loadfix_kb[-1], started))
    check.equal(started, sorted(started, reverse=True), "started with more memory only")


if __name__ == "__main__":
    main(test)
