#!/usr/bin/env python3
"""The DOS benchmark: TPROBE.EXE against its cost floor (FLOOR.COM, see
bench/dos_floor.cc), in one DOSBox start, at each start list size.

DOSBox runs flat out: at a fixed cycle count that no host reaches
(cycles=fixed 3000000), it never waits for its cycle budget, so a run costs
what its emulation costs (under cycles=max DOSBox sleeps whenever it is ahead
and cuts its budget after any stall of the host, which hides most of a run).
Rounds of three runs follow one another, each on a fresh plain drive (a host
folder mounted as C): an empty run (the batch lines alone, no program), the
floor and the probe, the last two in turns first. Each run is timed by
markers as they arrive: the batch writes a line to a FIFO on the mounted
folder D just before and just after it, and a thread here notes when each
line comes. A run's cost is its time less that of its round's empty run;
the ratios are the probe's cost over the floor's, round by round, given as
their median and quartiles.

Usage: bench/dos_run.py BUILD_DIR [--rounds N] [ENTRIES...]
(default: 10 and 10000 entries; 41 rounds up to 1000 entries, where a stall
of the host counts most, 15 above)"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests", "dos"))
from dosbox import Folder, Skip, pattern, version_file  # noqa: E402

CONF = """[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
core=normal
cycles=fixed 3000000
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount d "{d}"
d:
call d:\\RUN.BAT
exit
"""
PROGRAMS = ("TPROBE.EXE", "FLOOR.COM")


def start_list(entries):
    """A start list whose texts are short and have zeros behind them, as
    bench/harness.cc lays them out: copying whole entries, as the floor does,
    then gives the bytes that copying them as texts gives."""
    out = bytearray(b"\x01\x00\x02\x00\x00")
    for i in range(entries):
        entry = bytearray(107)
        for offset, width, text in ((0, 31, b"Entry %d" % i), (31, 3, b"WP"),
                                    (34, 3, b"%02d" % (i % 100)),
                                    (38, 65, b"C:\\TESS\\DOCS\\%d" % i),
                                    (103, 4, b"DOC")):
            text = text[:width - 1]
            entry[offset:offset + len(text)] = text
        entry[37] = i & 0x7F
        out += entry
    return bytes(out)


class Markers(threading.Thread):
    """Reads the FIFO and notes when each marker line comes."""

    def __init__(self, path):
        super().__init__(daemon=True)
        os.mkfifo(path)
        # Read and write, so that no writer's close ends the reading.
        self.fd = os.open(path, os.O_RDWR)
        self.times = {}
        self.pending = b""

    def run(self):
        while True:
            chunk = os.read(self.fd, 4096)
            now = time.perf_counter()
            if not chunk:
                return
            self.pending += chunk
            *lines, self.pending = self.pending.split(b"\n")
            for line in lines:
                self.times.setdefault(line.strip().decode(), []).append(now)


def quartiles(values):
    if len(values) < 2:
        return values[0], values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], statistics.median(values), q[2]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    arguments = sys.argv[2:]
    given = None
    if arguments[:1] == ["--rounds"]:
        given = int(arguments[1])
        arguments = arguments[2:]
    sizes = [int(n) for n in arguments] or [10, 10000]
    dosbox = shutil.which("dosbox")
    if dosbox is None:
        print("DOSBox cannot start: no dosbox")
        return
    scratch = tempfile.mkdtemp(prefix="tpbench")
    try:
        d = os.path.join(scratch, "d")
        os.makedirs(os.path.join(d, "OUT"))
        for program in PROGRAMS:
            shutil.copy(os.path.join(build, program), os.path.join(d, program))
        markers = Markers(os.path.join(d, "MARK"))
        lines = ["@echo off"]
        runs = []  # (size, round, program or None, drive, number)
        rounds = {entries: given or (41 if entries <= 1000 else 15) for entries in sizes}
        for entries in sizes:
            source = start_list(entries)
            for r in range(rounds[entries]):
                order = [None] + (list(PROGRAMS) if r % 2 == 0 else list(PROGRAMS[::-1]))
                for program in order:
                    n = len(runs) + 1
                    drive = Folder(os.path.join(scratch, "drive%d" % n))
                    drive.make_dir("QVR")
                    drive.write("QVR/asver.ld4", version_file(b"1"))
                    drive.write("QVR/LBL5.LD4", pattern(366))
                    drive.write("QVR/STRTLIST.LD4", source)
                    runs.append((entries, r, program, drive, n))
                    command = ("d:\\%s > d:\\OUT\\R%d.TXT" % (program, n) if program
                               else "rem")
                    lines += [drive.mount_command(), "c:", "cd \\",
                              "echo %d> d:\\MARK" % n, command,
                              "echo %d> d:\\MARK" % n]
                    if program:
                        lines += ["if errorlevel 3 goto N%d" % n,
                                  "if errorlevel 2 echo 2> d:\\OUT\\S%d.TXT" % n,
                                  ":N%d" % n]
                    lines += ["d:", "mount -u c"]
        lines += ["echo done> d:\\OUT\\DONE.TXT"]
        with open(os.path.join(d, "RUN.BAT"), "w", newline="") as f:
            f.write("\r\n".join(lines) + "\r\n")
        conf = os.path.join(scratch, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(CONF.format(d=d))
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   HOME=home)
        markers.start()
        subprocess.run([dosbox, "-conf", conf, "-noconsole"], env=env,
                       capture_output=True, timeout=1800, cwd=scratch)
        if not os.path.exists(os.path.join(d, "OUT", "DONE.TXT")):
            raise Skip("DOSBox did not start or did not finish the batch")
        time.sleep(0.1)  # the last markers

        cost = {}  # (size, round, program) -> seconds
        for entries, r, program, drive, n in runs:
            times = markers.times.get(str(n), [])
            if len(times) != 2:
                raise AssertionError("run %d: %d markers" % (n, len(times)))
            cost[entries, r, program] = times[1] - times[0]
            if program is None:
                continue
            status = os.path.join(d, "OUT", "S%d.TXT" % n)
            made = drive.file("QVR/EZSTRTLT.LD4")
            if (not os.path.exists(status) or not os.path.exists(made) or
                    os.path.getsize(made) != 5 + 245 * entries):
                raise AssertionError("%s did not convert at %d entries" % (program, entries))
        for entries in sizes:
            made = {}
            for _, r, program, drive, n in runs:
                if _ == entries and program and r == 0:
                    made[program] = drive.read("QVR/EZSTRTLT.LD4")
            if made["TPROBE.EXE"] != made["FLOOR.COM"]:
                raise AssertionError("the floor's start list differs from the probe's")

        print("DOSBox flat out (cycles=fixed 3000000): rounds of an empty run, "
              "the floor and the probe")
        print("%9s %6s | %10s | %10s | %10s | %s" % (
            "entries", "rounds", "empty", "FLOOR.COM", "TPROBE.EXE", "ratio (quartiles)"))
        for entries in sizes:
            n = rounds[entries]
            empty = [cost[entries, r, None] for r in range(n)]
            net = {p: [cost[entries, r, p] - cost[entries, r, None] for r in range(n)]
                   for p in PROGRAMS}
            ratios = [p / f for p, f in zip(net["TPROBE.EXE"], net["FLOOR.COM"]) if f > 0]
            low, mid, high = quartiles(ratios)
            print("%9d %6d | %7.2f ms | %7.2f ms | %7.2f ms | %.2f (%.2f to %.2f)" % (
                entries, n, statistics.median(empty) * 1e3,
                statistics.median(net["FLOOR.COM"]) * 1e3,
                statistics.median(net["TPROBE.EXE"]) * 1e3, mid, low, high))
    except Skip as why:
        print("DOSBox cannot start: %s" % why)
    finally:
        if os.environ.get("TESSARON_KEEP_SCRATCH"):
            print("scratch kept in " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
