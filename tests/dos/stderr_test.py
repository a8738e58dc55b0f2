"""TPROBE.EXE's standard error in DOSBox, caught by TPRUN.COM, byte for byte:
the usage errors (status 64), a directory that -C cannot use (66), and -v's
lines for a drive without version files, an unreadable version file, a
read-only target (on a FAT16 image, where the attribute is the drive's
own) and a directory in a source's and in a target's place; a -C drive that is not there (with too little memory, DOS itself
refuses to load the program: start_test.py). Every line ends in CR LF, as the report's do, and names TPROBE.
Usage: stderr_test.py DIR_WITH_TPROBE_EXE"""
import os
import sys

from dosbox import Session, lay_out_plain, main, pattern
from expected import *

NAME = b"TPROBE: "
HINT = b"Try 'TPROBE /?' for more information.\r\n"


def test(scratch, check):
    session = Session(scratch, [os.path.join(sys.argv[1], "TPROBE.EXE")])
    plain = session.folder("plain")
    lay_out_plain(plain, pattern(366), b"HEADR")
    unreadable = session.folder("unreadable")
    lay_out_plain(unreadable, pattern(366), b"HEADR")
    unreadable.make_dir("QVR/os2ver.ld4")
    empty = session.folder("empty")
    empty.write("README", b"x")
    read_only = session.image("readonly")
    lay_out_plain(read_only, pattern(366), b"HEADR", old=True)
    read_only.set_attributes("QVR/EZUSEROP.LD4", "+r")
    directory = session.folder("directory")
    lay_out_plain(directory, pattern(366), b"HEADR", old=True)
    os.remove(directory.file("QVR/EZUSEROP.LD4"))
    directory.make_dir("QVR/EZUSEROP.LD4")
    # A source that is a directory, beside a version file that is a file:
    # the source's own attributes say so, not the version file's before it.
    source = session.folder("source")
    lay_out_plain(source, pattern(366), b"HEADR")
    os.remove(source.file("QVR/LBL5.LD4"))
    source.make_dir("QVR/LBL5.LD4")

    cases = [
        ("an operand", plain, "extra", 64, b"",
         NAME + b"unexpected operand 'extra'\r\n" + HINT),
        ("an unknown option", plain, "--bogus", 64, b"",
         NAME + b"unknown option '--bogus'\r\n" + HINT),
        ("an ambiguous option", plain, "--d", 64, b"",
         NAME + b"option '--d' is ambiguous: --dry-run, --directory\r\n" + HINT),
        ("a missing value", plain, "-C", 64, b"",
         NAME + b"option needs a value: '-C'\r\n" + HINT),
        ("a bad letter", plain, "--letter=7", 64, b"",
         NAME + b"not a drive letter (A to Z): '7'\r\n" + HINT),
        ("-C to nowhere", plain, "-v -C C:\\NOPE", 66, b"",
         NAME + b"C:\\NOPE: cannot use directory: file not found\r\n"),
        # A drive root has no attributes: the drive itself is asked for. A drive
        # given alone is named with its one colon.
        ("-C to a drive that is not there", plain, "-C Q:", 66, b"",
         NAME + b"Q: cannot use directory: invalid drive\r\n"),
        ("-C to no drive letter", plain, "-v -C 1:", 66, b"",
         NAME + b"1: cannot use directory: invalid drive\r\n"),
        ("-C to no drive letter's root", plain, "-C @:\\", 66, b"",
         NAME + b"@:\\: cannot use directory: invalid drive\r\n"),
        ("-C to a drive that is there", empty, "-V -c C:", 2, b"",
         NAME + b"C: no version file: neither C:\\qvr\\asver.ld4 nor "
         b"C:\\qvr\\os2ver.ld4 is there\r\n"),
        # Quotes keep spaces and join parts; tabs and runs of spaces part
        # the arguments (which are made in the tail's own bytes).
        ("a quoted operand", plain, 'ex"tra  b"c', 64, b"",
         NAME + b"unexpected operand 'extra  bc'\r\n" + HINT),
        ("quoted parts of an option and its value", plain,
         '-v \t "-C"   C:\\NO"PE"', 66, b"",
         NAME + b"C:\\NOPE: cannot use directory: file not found\r\n"),
        ("an unknown switch", plain, "/X", 64, b"",
         NAME + b"unknown option '/X'\r\n" + HINT),
        ("-C to a file", plain, "-C C:\\QVR\\LBL5.LD4", 66, b"",
         NAME + b"C:\\QVR\\LBL5.LD4: cannot use directory: path not found\r\n"),
        ("no version file", empty, "-v", 2, b"",
         NAME + b"C:\\: no version file: neither \\qvr\\asver.ld4 nor "
         b"\\qvr\\os2ver.ld4 is there\r\n"),
        ("an unreadable version file", unreadable, "-v", 0,
         HEAD + PLAIN + SECONDARY_ERROR,
         NAME + b"\\qvr\\os2ver.ld4: cannot open: not a regular file\r\n"),
        ("a read-only target", read_only, "-v", 0, HEAD + PLAIN + BLANK + OPTIONS_ERROR,
         NAME + b"\\QVR\\EZUSEROP.LD4: cannot replace: read-only attribute set\r\n"),
        ("the same without -v", read_only, "", 0, HEAD + PLAIN + BLANK + OPTIONS_ERROR,
         b""),
        ("a directory in a source's place", source, "-v", 0,
         HEAD + PLAIN + BLANK + OPTIONS_ERROR,
         NAME + b"\\QVR\\LBL5.LD4: cannot open: not a regular file\r\n"),
        ("a directory in a target's place", directory, "-v", 0,
         HEAD + PLAIN + BLANK + OPTIONS_ERROR,
         NAME + b"\\QVR\\EZUSEROP.LD4: cannot replace: not a regular file\r\n"),
    ]
    runs = [(case, session.add(case[1], arguments=case[2])) for case in cases]
    session.go()
    for (name, _, arguments, status, out, err), run in runs:
        check.context = "%s (%s)" % (name, arguments)
        check.equal(run.err, err, "standard error")
        check.equal(run.status, status, "status")
        check.equal(run.out, out, "standard output")
    check.context = "a read-only target"
    check.equal(read_only.read("QVR/EZUSEROP.LD4"), b"old options", "target")
    check.context = "a directory in a target's place"
    check.expect(os.path.isdir(directory.file("QVR/EZUSEROP.LD4")),
                 "the directory stays")


if __name__ == "__main__":
    main(test)
