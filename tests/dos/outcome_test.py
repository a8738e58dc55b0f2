"""What TPROBE.EXE says it did, in DOSBox: -v's lines of every change and
cause, standard error taken into a file by TPRUN.COM, every name behind the directory given with -C as given ("C:\\BAD\\
QVR\\STRTLIST.LD4", not "\\QVR\\STRTLIST.LD4"), the dry run's leftovers, and
--json's object redirected into a file: a converted drive, a failed
conversion, a directory that cannot be used (66) and a usage error (64).
Usage: outcome_test.py DIR_WITH_TPROBE_EXE"""
import json
import os
import sys

from dosbox import Session, main, pattern, version_file

OPTIONS_SOURCE = pattern(366)
LIST_SOURCE = b"HEADR" + pattern(2 * 107, 9)
LEFTOVER = "TP0A1B2C.$$$"
def lay_out(drive, folder, options=OPTIONS_SOURCE):
    drive.make_dir(folder + "/QVR")
    drive.write(folder + "/QVR/asver.ld4", version_file(b"1"))
    drive.write(folder + "/QVR/LBL5.LD4", options)
    drive.write(folder + "/QVR/STRTLIST.LD4", LIST_SOURCE)


def test(scratch, check):
    build = sys.argv[1]
    session = Session(os.path.join(scratch, "s"),
                      [os.path.join(build, "TPROBE.EXE")])
    drive = session.folder("drive")
    lay_out(drive, "OLD")
    drive.write("OLD/QVR/" + LEFTOVER, b"a killed run's")
    lay_out(drive, "BAD", options=b"x" * 100)
    lay_out(drive, "JSN")
    lay_out(drive, "DRY")
    drive.write("DRY/QVR/" + LEFTOVER, b"a killed run's")
    dry = session.add(drive, arguments="-n -C C:\\DRY")
    verbose = session.add(drive, arguments="-v -C C:\\OLD")
    again = session.add(drive, arguments="-v -C C:\\OLD\\")
    bad = session.add(drive, arguments="-v -C C:\\BAD")
    converted = session.add(drive, arguments="--json -C C:\\JSN")
    failed = session.add(drive, arguments="--json -C C:\\BAD")
    refused = session.add(drive, arguments="--json -C C:\\NOSUCH")
    usage = session.add(drive, arguments="--json --bogus")
    session.go()

    def parsed(run, what):
        check.expect(run.out.endswith(b"}\r\n") and run.out.count(b"\n") == 1,
                     "%s: one object on one line: %r" % (what, run.out[:200]))
        try:
            return json.loads(run.out.decode("utf-8"))
        except ValueError as why:
            check.expect(False, "%s: not JSON (%s): %r" % (what, why, run.out[:300]))
            return {}

    check.context = "-v"
    check.equal(verbose.err,
                b"TPROBE: removed a leftover: C:\\OLD\\QVR\\TP0A1B2C.$$$\r\n"
                b"TPROBE: C:\\OLD\\QVR\\EZUSEROP.LD4: created, 221 bytes\r\n"
                b"TPROBE: C:\\OLD\\QVR\\EZSTRTLT.LD4: created, 495 bytes\r\n",
                "a first run")
    # Over its own targets: both are left alone.
    check.equal(again.err,
                b"TPROBE: C:\\OLD\\QVR\\EZUSEROP.LD4: unchanged: it holds the new content already\r\n"
                b"TPROBE: C:\\OLD\\QVR\\EZSTRTLT.LD4: unchanged: it holds the new content already\r\n",
                "a second run, DIR with a backslash")
    check.equal(bad.err,
                b"TPROBE: C:\\BAD\\QVR\\LBL5.LD4: too short: 100 of 366 bytes\r\n",
                "a cause names the file behind DIR")

    check.context = "-n"
    check.expect(dry.out.endswith(
        b"Dry run: nothing was written. The plan:\r\n"
        b"C:\\DRY\\QVR\\EZUSEROP.LD4: would create, 221 bytes\r\n"
        b"would remove a leftover: C:\\DRY\\QVR\\TP0A1B2C.$$$\r\n"
        b"C:\\DRY\\QVR\\EZSTRTLT.LD4: would create, 495 bytes\r\n"), repr(dry.out[-220:]))
    check.expect(drive.exists("DRY/QVR/" + LEFTOVER), "the dry run removed a leftover")

    check.context = "--json, converted"
    check.equal(converted.status, 2, "status")
    j = parsed(converted, "converted")
    check.equal(j.get("drive"), "C:\\JSN", "drive")
    files = j.get("version_files", [{}, {}])
    check.equal(files[0].get("file"), "C:\\JSN\\qvr\\asver.ld4", "primary file")
    check.equal((files[0].get("found"), files[0].get("code")), (True, 1), "primary")
    check.equal((files[1].get("found"), files[1].get("code")), (False, None), "secondary")
    check.equal(j.get("editions"), ["Vorlex Plus Tessaron"], "editions")
    outcomes = [(c.get("file"), c.get("outcome"), c.get("size"), c.get("error"))
                for c in j.get("conversions", [])]
    check.equal(outcomes, [("C:\\JSN\\QVR\\EZUSEROP.LD4", "created", 221, None),
                           ("C:\\JSN\\QVR\\EZSTRTLT.LD4", "created", 495, None)],
                "conversions")
    check.equal(j.get("report", "").encode("cp437"),
                b"                          \xfe\xfe\xfe\r\n"
                b"The following Vorlex Plus Tessaron is currently\r\n"
                b"installed on the default drive:\r\n\r\n"
                b"   \xfe Vorlex Plus Tessaron\r\n\r\n", "report")
    check.equal((j.get("exit_status"), j.get("exit_meaning")), (2, "ready"), "exit")
    check.equal((j.get("format"), j.get("notes"), j.get("error")), (3, [], None),
                "format, notes, error")
    check.equal([(c.get("kind"), c.get("dropped")) for c in j.get("conversions", [])],
                [("user-options", None), ("start-list", None)], "kinds, nothing dropped")

    check.context = "--json, a failed conversion"
    check.equal(failed.status, 0, "status")
    j = parsed(failed, "failed")
    conversions = j.get("conversions", [{}, {}])
    error = conversions[0].get("error") or {}
    check.equal((conversions[0].get("outcome"), error.get("code"), error.get("file")),
                ("failed", "too-short", "C:\\BAD\\QVR\\LBL5.LD4"), "user options")
    check.equal(error.get("message"),
                "C:\\BAD\\QVR\\LBL5.LD4: too short: 100 of 366 bytes", "message")
    check.equal(conversions[1].get("outcome"), "not attempted", "start list")
    check.equal((j.get("exit_status"), j.get("exit_meaning")), (0, "error"), "exit")

    check.context = "--json, 66"
    check.equal(refused.status, 66, "status")
    j = parsed(refused, "66")
    check.equal(j.get("drive"), "C:\\NOSUCH", "drive")
    check.equal((j.get("error") or {}).get("code"), "not-found", "code")
    check.equal([j.get(k) for k in ("version_files", "editions", "conversions", "notes")],
                [[], [], [], []], "every list, empty")
    check.equal((j.get("exit_status"), j.get("exit_meaning")), (66, "no-input"), "exit")

    check.context = "--json, 64"
    check.equal(usage.status, 64, "status")
    j = parsed(usage, "64")
    check.equal((j.get("error") or {}).get("code"), "usage", "code")
    check.equal(j.get("exit_status"), 64, "exit")

    print("a converted drive: " + converted.out.decode("utf-8").strip())
    print("a failed conversion: " + failed.out.decode("utf-8").strip())
    print("66: " + refused.out.decode("utf-8").strip())


if __name__ == "__main__":
    main(test)
