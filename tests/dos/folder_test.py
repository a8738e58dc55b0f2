"""TPROBE.EXE in DOSBox on mounted host folders: the report and exit status
of every case of the native report table, the converted records byte for
byte, a second run over existing targets, a missing \\QVR, a leftover
removed, the options, a command tail of DOS's full 126 characters, DOS too
old, standard error empty without -v; and, given a native tessaron-probe, the
same drives through it, every byte the same. Usage: folder_test.py
DIR_WITH_TPROBE_EXE [NATIVE_PROBE]"""
import os
import shutil
import struct
import subprocess
import sys

from dosbox import MOST_TAIL, Session, failure_lines, main, pattern, version_file
from expected import *

OPTIONS_SOURCE = pattern(366)
LIST_SOURCE = b"HEADR" + pattern(2 * 107, 9)
LEFTOVER = "TP0A1B2C.$$$"


def elf_object(elf_path, symbol):
    """The bytes of |symbol|, an object of the linked ELF file (32-bit,
    little-endian), up to its zero: the text as the build put it, wherever
    it lies (TPROBE.EXE keeps its help in the code's segment)."""
    with open(elf_path, "rb") as f:
        elf = f.read()
    shoff, = struct.unpack_from("<I", elf, 0x20)
    shentsize, shnum = struct.unpack_from("<HH", elf, 0x2E)
    sections = [struct.unpack_from("<IIIIIIIIII", elf, shoff + i * shentsize)
                for i in range(shnum)]
    symtab = next(s for s in sections if s[1] == 2)  # SHT_SYMTAB
    strtab = sections[symtab[6]]
    for at in range(symtab[4], symtab[4] + symtab[5], 16):
        name, value, size, _, _, shndx = struct.unpack_from("<IIIBBH", elf, at)
        start = strtab[4] + name
        if elf[start:elf.index(b"\0", start)] != symbol.encode():
            continue
        section = sections[shndx]
        offset = section[4] + value - section[3]
        return elf[offset:offset + size].split(b"\0")[0]
    raise KeyError(symbol)


def crlf(text):
    return text.replace(b"\n", b"\r\n")


def lay_out(drive, primary, secondary):
    """The native tests' plain-edition drive; a version file "<dir>" is a
    directory, None a missing one."""
    drive.make_dir("QVR")
    drive.write("QVR/LBL5.LD4", OPTIONS_SOURCE)
    drive.write("QVR/STRTLIST.LD4", LIST_SOURCE)
    for name, line in (("asver.ld4", primary), ("os2ver.ld4", secondary)):
        if line == b"<dir>":
            drive.make_dir("QVR/" + name)
        elif line is not None:
            drive.write("QVR/" + name, version_file(line))


# The report table, TABLE, is tests/support/report_table.txt (expected.py),
# as the native tests have it.


def native_run(drive_dir, probe):
    """The native probe's report, status and QVR files on a copy of a drive
    as it was laid out."""
    copy = drive_dir + ".native"
    shutil.copytree(drive_dir, copy, symlinks=True)
    done = subprocess.run([probe], cwd=copy, capture_output=True)
    files = {}
    qvr = os.path.join(copy, "QVR")
    for name in sorted(os.listdir(qvr)) if os.path.isdir(qvr) else []:
        path = os.path.join(qvr, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                files[name] = f.read()
    shutil.rmtree(copy)
    return done.stdout, done.returncode, files


def dos_files(drive):
    files = {}
    if drive.exists("QVR"):
        for name in drive.list("QVR"):
            if os.path.isfile(drive.file("QVR/" + name)):
                files[name] = drive.read("QVR/" + name)
    return files


def converted_names(drive):
    return [n for n in drive.list("QVR") if n.upper().startswith("EZ")]


def test(scratch, check):
    build = sys.argv[1]
    session = Session(scratch, [os.path.join(build, "TPROBE.EXE")])
    # With a native build's probe at hand, the same drives go through it too
    # and every byte must agree.
    native = (os.path.abspath(sys.argv[2])
              if len(sys.argv) > 2 and os.path.exists(sys.argv[2]) else None)
    table = []
    for i, case in enumerate(TABLE):
        drive = session.folder("t%d" % i)
        lay_out(drive, case[1], case[2])
        expected = native_run(drive.path, native) if native else None
        table.append((case, drive, session.add(drive), expected))

    # Over targets that are there already, with a leftover of an earlier run
    # beside them (and files that only look like one).
    again = session.folder("again")
    lay_out(again, b"1", None)
    again.write("QVR/EZUSEROP.LD4", b"old options")
    again.write("QVR/EZSTRTLT.LD4", b"old list")
    again.write("QVR/" + LEFTOVER, b"complete, from a run that stopped")
    again.write("QVR/TP0A1B2C.TXT", b"not ours")
    again.write("QVR/TPXYZ123.$$$", b"not ours either")
    run_again = session.add(again)
    run_twice = session.add(again)  # the same drive: over its own targets

    # -b: the old target renamed to its backup name in place of its
    # deletion, an earlier backup left as it is; then a plan that finds
    # both targets unchanged.
    backup = session.folder("backup")
    lay_out(backup, b"1", None)
    backup.write("QVR/EZUSEROP.LD4", b"old options")
    backup.write("QVR/EZSTRTLT.LD4", b"old list")
    backup.write("QVR/EZSTRTLT.BAK", b"first list")
    run_backup = session.add(backup, arguments="-b")
    run_backup_plan = session.add(backup, arguments="-b -n")

    # No \QVR at all: nothing to report, nothing made.
    bare = session.folder("bare")
    bare.write("README", b"x")
    run_bare = session.add(bare)

    # The options, within the DOS command tail.
    options = session.folder("options")
    lay_out(options, b"1", None)
    options.make_dir("SUB/QVR")
    options.write("SUB/QVR/asver.ld4", version_file(b"1"))
    options.write("SUB/QVR/LBL5.LD4", OPTIONS_SOURCE)
    options.write("SUB/QVR/STRTLIST.LD4", LIST_SOURCE)
    run_dry = session.add(options, arguments="-n")
    run_version = session.add(options, arguments="--version")
    run_help = session.add(options, arguments="-h")
    run_slash_help = session.add(options, arguments="/?")
    run_prefix = session.add(options, arguments="--dry")
    run_usage = session.add(options, arguments="extra")
    run_no_dir = session.add(options, arguments="-C C:\\NOPE")
    run_root = session.add(options, arguments="-C C:\\SUB --letter q")
    # As DOS people type switches: /X, either case, /HELP and -?.
    habits = [(session.add(options, arguments=a), like) for a, like in (
        ("/N", "-n"), ("-N", "-n"), ("/n", "-n"), ("/H", "-h"), ("/h", "-h"),
        ("-H", "-h"), ("-?", "-h"), ("/HELP", "-h"), ("/help", "-h"))]
    habits_drive = session.folder("habits")
    habits_drive.make_dir("SUB")
    habits_drive.make_dir("OLD/QVR")
    habits_drive.write("OLD/QVR/asver.ld4", version_file(b"1"))
    habits_drive.write("OLD/QVR/LBL5.LD4", OPTIONS_SOURCE)
    habits_drive.write("OLD/QVR/STRTLIST.LD4", LIST_SOURCE)
    run_habits = session.add(habits_drive, arguments="/V /c C:\\OLD --letter d:",
                             before=["cd \\SUB"])
    # DOS's longest command tail, 126 characters, its last one the value of
    # the last option: a tail cut short loses the letter, or its value.
    long_tail = session.folder("longtail")
    lay_out(long_tail, b"1", None)
    tail = b"--verbose"
    tail += b" " * (MOST_TAIL - len(tail) - len(b"--letter=Q")) + b"--letter=Q"
    assert len(tail) == MOST_TAIL
    run_long_tail = session.add(long_tail, tail=tail)
    # DOS 2: no file is touched.
    old_dos = session.folder("olddos")
    lay_out(old_dos, b"1", None)
    run_old_dos = session.add(old_dos, before=["ver set 2 11"], after=["ver set 5 0"])
    session.go()
    unwritable = unwritable_session(scratch)

    if native is None:
        print("no native probe given: the drives are not run through it too")
    for (name, _, _, out, status, converts), drive, run, expected in table:
        check.context = name
        if expected is not None:
            check.equal((run.out, run.status, dos_files(drive)), expected,
                        "against the native probe")
        check.equal(run.out, out, "report")
        check.equal(run.err, b"", "standard error")
        check.equal(run.status, status, "status")
        if converts:
            check.equal(drive.read("QVR/EZUSEROP.LD4"), user_options(OPTIONS_SOURCE),
                        "user options")
            check.equal(drive.read("QVR/EZSTRTLT.LD4"), start_list(LIST_SOURCE),
                        "start list")
        else:
            check.equal(converted_names(drive), [], "files made")
        names = drive.list("QVR")
        check.expect(all(not n.upper().startswith("TP") for n in names),
                     "a temporary file was left: %s" % names)

    check.context = "over old targets and a leftover"
    for run in (run_again, run_twice):
        check.equal(run.out, HEAD + PLAIN + BLANK, "report")
        check.equal(run.err, b"", "standard error")
        check.equal(run.status, 2, "status")
    check.equal(again.read("QVR/EZUSEROP.LD4"), user_options(OPTIONS_SOURCE), "user options")
    check.equal(again.read("QVR/EZSTRTLT.LD4"), start_list(LIST_SOURCE), "start list")
    check.equal(again.list("QVR"),
                ["EZSTRTLT.LD4", "EZUSEROP.LD4", "LBL5.LD4", "STRTLIST.LD4",
                 "TP0A1B2C.TXT", "TPXYZ123.$$$", "asver.ld4"], "files")

    check.context = "-b over old targets"
    check.equal(run_backup.out, HEAD + PLAIN + BLANK, "report")
    check.equal(run_backup.status, 2, "status")
    check.equal(backup.read("QVR/EZUSEROP.LD4"), user_options(OPTIONS_SOURCE), "user options")
    check.equal(backup.read("QVR/EZSTRTLT.LD4"), start_list(LIST_SOURCE), "start list")
    check.equal(backup.read("QVR/EZUSEROP.BAK"), b"old options", "user options kept")
    check.equal(backup.read("QVR/EZSTRTLT.BAK"), b"first list", "earlier backup")
    check.equal(run_backup_plan.out, HEAD + PLAIN + BLANK +
                b"\r\nDry run: nothing was written. The plan:\r\n"
                b"\\QVR\\EZUSEROP.LD4: unchanged, it holds these 221 bytes already\r\n"
                b"\\QVR\\EZSTRTLT.LD4: unchanged, it holds these 495 bytes already\r\n",
                "the plan of a second run")
    check.equal(backup.list("QVR"),
                ["EZSTRTLT.BAK", "EZSTRTLT.LD4", "EZUSEROP.BAK", "EZUSEROP.LD4",
                 "LBL5.LD4", "STRTLIST.LD4", "asver.ld4"], "files")

    for name, error, drive, run in unwritable:
        check.context = "%s not writable" % name
        check.equal(run.out, HEAD + PLAIN + BLANK + error, "report")
        # In DOS's words: DOS has no users.
        check.equal(failure_lines(run.err),
                    b"TPROBE: \\QVR\\" + name.encode() +
                    b": cannot replace: access denied\r\n", "standard error")
        check.equal(run.status, 0, "status")
        check.equal(drive.read("QVR/" + name), b"theirs", "target")
        check.equal([n for n in drive.list("QVR") if n.startswith("TP")], [],
                    "temporary files")

    check.context = "DOS 2.11"
    check.equal(run_old_dos.out, b"", "report")
    check.equal(run_old_dos.err, b"TPROBE needs DOS 3.1 or later\r\n", "standard error")
    check.equal(run_old_dos.status, 0, "status")
    check.equal(converted_names(old_dos), [], "files made")

    check.context = "no QVR"
    check.equal(run_bare.out, b"", "report")
    check.equal(run_bare.err, b"", "standard error")
    check.equal(run_bare.status, 2, "status")
    check.equal(bare.list(""), ["README"], "files")

    check.context = "options"
    check.equal(run_dry.out, HEAD + PLAIN + BLANK +
                b"\r\nDry run: nothing was written. The plan:\r\n"
                b"\\QVR\\EZUSEROP.LD4: would create, 221 bytes\r\n"
                b"\\QVR\\EZSTRTLT.LD4: would create, 495 bytes\r\n", "-n")
    check.equal(run_dry.status, 2, "-n status")
    # --version and -h: the texts kept in the code's segment, copied out
    # whole, every byte as the build has them.
    elf = os.path.join(build, "tprobe.elf")
    report_bugs = crlf(elf_object(elf, "_ZN8tessaron7notices11REPORT_BUGSE"))
    check.equal(run_version.out, b"TPROBE 1.0.0\r\n" +
                crlf(elf_object(elf, "_ZN8tessaron7notices9COPYRIGHTE")), "--version")
    check.expect(run_version.out.startswith(b"TPROBE 1.0.0\r\nCopyright "),
                 "--version: %r" % run_version.out[:80])
    check.equal(run_help.out, crlf(elf_object(elf, "_ZN8tessaron10PROBE_HELPE")) +
                report_bugs, "-h")
    check.expect(report_bugs.startswith(b"Report bugs to ") and
                 run_help.out.endswith(report_bugs) and len(run_help.out) > 1400,
                 "-h: its end: %r" % run_help.out[-80:])
    check.equal(run_version.status, 0, "--version status")
    # As DOS programs have it, and long options by any unique prefix.
    check.equal(run_slash_help.out, run_help.out, "/?")
    check.equal(run_slash_help.status, 0, "/? status")
    check.equal(run_prefix.out, run_dry.out, "--dry")
    check.expect(run_help.out.startswith(b"Usage: TPROBE [OPTION]...\r\n") and
                 b"\n" not in run_help.out.replace(b"\r\n", b""), "-h: %r" % run_help.out[:80])
    check.equal(run_usage.out, b"", "usage error output")
    check.equal(run_usage.status, 64, "usage error status")
    # Its bytes are dos_stderr_tests'.
    check.equal((run_no_dir.out, run_no_dir.status, bool(run_no_dir.err)), (b"", 66, True),
                "-C to no directory: report, status, a line on standard error")
    check.equal(run_root.out, HEAD + PLAIN + BLANK, "-C report")
    check.equal(run_root.status, 2, "-C status")
    check.equal(options.read("SUB/QVR/EZUSEROP.LD4"),
                user_options(OPTIONS_SOURCE, "Q"), "-C --letter q: user options")
    check.equal(options.read("SUB/QVR/EZSTRTLT.LD4"), start_list(LIST_SOURCE),
                "-C: start list")
    check.equal(converted_names(options), [], "-n and -C wrote beside SUB")
    # The help tells DOS's own defaults.
    check.expect(b"(default: the current drive's root)" in run_help.out and
                 b"(default: the drive's own letter)" in run_help.out and
                 b"working directory" not in run_help.out and
                 b"Windows" not in run_help.out, "-h: the defaults: %r" % run_help.out)
    # ... and names files as DOS does.
    check.expect(b"as QVR\\EZUSEROP.BAK\r\n" in run_help.out and
                 b"QVR/" not in run_help.out, "-h: the names: %r" % run_help.out)
    reference = {"-n": run_dry, "-h": run_help}
    for run, like in habits:
        check.equal((run.out, failure_lines(run.err), run.status),
                    (reference[like].out, b"", reference[like].status), run.arguments)
    check.equal((run_habits.out, failure_lines(run_habits.err), run_habits.status),
                (HEAD + PLAIN + BLANK, b"", 2), "/V /c C:\\OLD --letter d:")
    check.equal(habits_drive.read("OLD/QVR/EZUSEROP.LD4")
                if habits_drive.exists("OLD/QVR/EZUSEROP.LD4") else None,
                user_options(OPTIONS_SOURCE, "D"), "--letter d: user options")
    for run, what in ((run_dry, "-n"), (run_version, "--version"), (run_help, "-h"),
                      (run_slash_help, "/?"), (run_root, "-C")):
        check.equal(run.err, b"", what + ": standard error")

    check.context = "a tail of 126 characters"
    check.equal((run_long_tail.out, failure_lines(run_long_tail.err), run_long_tail.status),
                (HEAD + PLAIN + BLANK, b"", 2), "report, standard error, status")
    check.equal(long_tail.read("QVR/EZUSEROP.LD4"), user_options(OPTIONS_SOURCE, "Q"),
                "user options with the tail's last letter")


def unwritable_session(scratch):
    """Targets this user may not open for writing (mode 0444 on the host),
    which DOSBox shows without the read-only attribute: the probe's test
    open refuses them. DOSBox runs as an ordinary user (nobody, when the
    tests run as root, who may write anything)."""
    user = 65534 if os.geteuid() == 0 else None
    here = os.path.join(scratch, "unwritable")
    session = Session(here, [os.path.join(sys.argv[1], "TPROBE.EXE")], user=user)
    runs = []
    for name, error in (("EZUSEROP.LD4", OPTIONS_ERROR), ("EZSTRTLT.LD4", LIST_ERROR)):
        drive = session.folder(name[:8])
        lay_out(drive, b"1", None)
        drive.write("QVR/" + name, b"theirs")
        runs.append((name, error, drive, session.add(drive, arguments="-v")))
    if user is not None:
        for root, dirs, files in os.walk(here):
            for entry in dirs + files:
                os.chown(os.path.join(root, entry), user, user)
        os.chown(here, user, user)
    for name, error, drive, run in runs:
        os.chmod(drive.file("QVR/" + name), 0o444)
    session.go()
    return runs


if __name__ == "__main__":
    main(test)
