"""The DOS run time's moves and start-up, checked by RTCHECK.EXE
(runtime_check.cc) in DOSBox: run twice in one session, so that the second
run finds .bss zeroed over what the first left there. Usage:
runtime_test.py DIR_WITH_RTCHECK_EXE"""
import os
import sys

from dosbox import Session, main


def test(scratch, check):
    session = Session(scratch, [os.path.join(sys.argv[1], "RTCHECK.EXE")])
    drive = session.folder("drive")
    runs = [session.add(drive, "RTCHECK.EXE") for _ in range(2)]
    session.go()
    for i, run in enumerate(runs):
        check.context = "run %d" % (i + 1)
        check.equal(run.out, b"ok\r\n", "output")
        check.equal(run.status, 0, "exit status")


if __name__ == "__main__":
    main(test)
