#!/usr/bin/env python3
"""The DOS benchmark: TPROBE.COM against its cost floor (FLOOR.COM, see
bench/dos_floor.cc) in the same DOSBox, at each start list size. Each
figure is one DOSBox session of RUNS runs, each on a fresh plain drive (a
mounted host folder), less a session that mounts the same drives and runs
nothing; divided by RUNS. Usage: bench/dos_run.py BUILD_DIR [ENTRIES...]
(default: 10 10000)"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests", "dos"))
from dosbox import Session, Skip, pattern, version_file  # noqa: E402

ROUNDS = 3  # the best of each


def session_time(scratch, build, program, entries, runs):
    here = tempfile.mkdtemp(dir=scratch)
    session = Session(here, [os.path.join(build, "TPROBE.COM"),
                             os.path.join(build, "FLOOR.COM")], runner=False)
    drives = []
    for i in range(runs):
        drive = session.folder("drive%d" % i)
        drive.make_dir("QVR")
        drive.write("QVR/asver.ld4", version_file(b"1"))
        drive.write("QVR/LBL5.LD4", pattern(366))
        drive.write("QVR/STRTLIST.LD4", b"HEADR" + pattern(entries * 107, 9))
        drives.append((drive, session.add(drive, program)))
    start = time.monotonic()
    session.go()
    elapsed = time.monotonic() - start
    for drive, run in drives:
        if program and (run.status != 2 or
                        len(drive.read("QVR/EZSTRTLT.LD4")) != 5 + 245 * entries):
            raise AssertionError("%s did not convert at %d entries" % (program, entries))
    shutil.rmtree(here)
    return elapsed


def main():
    build = sys.argv[1]
    sizes = [int(n) for n in sys.argv[2:]] or [10, 10000]
    scratch = tempfile.mkdtemp(prefix="tpbench")
    try:
        print("%9s | %12s | %12s | %5s" % ("entries", "TPROBE.COM", "FLOOR.COM", "ratio"))
        for entries in sizes:
            runs = 20 if entries <= 1000 else 5
            best = {}
            for program in (None, "TPROBE.COM", "FLOOR.COM"):
                best[program] = min(session_time(scratch, build, program, entries, runs)
                                    for _ in range(ROUNDS))
            probe = (best["TPROBE.COM"] - best[None]) / runs
            floor = (best["FLOOR.COM"] - best[None]) / runs
            print("%9d | %9.1f ms | %9.1f ms | %5.2f" % (
                entries, probe * 1000, floor * 1000, probe / floor if floor > 0 else 0))
    except Skip as why:
        print("DOSBox cannot start: %s" % why)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
