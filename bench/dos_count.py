#!/usr/bin/python3
"""Where a DOS run's instructions go: runs a DOS program of this project
(TPROBE.EXE, FLOOR.COM) on a plain drive laid out as bench/dos_run.py lays it
out, under an x86 emulator (Debian's python3-unicorn) and a small INT 21h of
this script's own over a host folder, and counts the instructions it
executes: in all, per function of its ELF file (by itself and with what it
calls), and between one INT 21h call and the next. A count, unlike a time,
is the same at every run. DOSBox's time per instruction and per call is
bench/dos_run.py's to measure.

Usage: bench/dos_count.py BUILD_DIR [PROGRAM [ENTRIES]]
(PROGRAM: TPROBE.EXE, the default, or FLOOR.COM; ENTRIES: 10)"""
import bisect
import collections
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests", "dos"))

SEGMENT = 0x1000
BASE = SEGMENT * 16
CARRY = 1


def functions(elf):
    """The ELF's code symbols, by address."""
    listed = subprocess.run(["nm", "-n", "-C", elf], capture_output=True,
                            text=True, check=True).stdout
    found = []
    for line in listed.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "tTwW":
            found.append((int(parts[0], 16), parts[2]))
    return found


class Dos:
    """The INT 21h functions the probe and the floor call, over |folder| as
    drive C (names matched without regard to case, made in upper case)."""

    def __init__(self, cpu, folder):
        self.cpu, self.folder = cpu, folder
        self.files, self.next_handle, self.transfer = {}, 5, BASE + 0x80
        self.found, self.vectors, self.status = [], {}, None
        self.output = bytearray()

    def reg(self, name, value=None):
        from unicorn import x86_const
        number = getattr(x86_const, "UC_X86_REG_" + name)
        if value is None:
            return self.cpu.reg_read(number)
        self.cpu.reg_write(number, value & 0xFFFF)
        return None

    def done(self, ax=None):
        self.reg("FLAGS", self.reg("FLAGS") & ~CARRY)
        if ax is not None:
            self.reg("AX", ax)

    def error(self, code):
        self.reg("FLAGS", self.reg("FLAGS") | CARRY)
        self.reg("AX", code)

    def text(self, segment, offset):
        at, out = segment * 16 + offset, bytearray()
        while self.cpu.mem_read(at, 1)[0] != 0:
            out += self.cpu.mem_read(at, 1)
            at += 1
        return out.decode("latin-1")

    def host(self, path):
        path = path.replace("/", "\\")
        if path[1:2] == ":":
            path = path[2:]
        here = self.folder
        for part in [p for p in path.split("\\") if p]:
            names = os.listdir(here) if os.path.isdir(here) else []
            here = os.path.join(here, next(
                (n for n in names if n.upper() == part.upper()), part.upper()))
        return here

    def fill_found(self):
        if not self.found:
            return self.error(0x12)
        name, path = self.found.pop(0)
        record = bytearray(43)
        record[21] = 0x10 if os.path.isdir(path) else 0x20
        record[26:30] = (os.path.getsize(path) & 0xFFFFFFFF).to_bytes(4, "little")
        record[30:30 + len(name[:12])] = name.upper().encode()[:12]
        self.cpu.mem_write(self.transfer, bytes(record))
        return self.done(0)

    def call(self):
        ax, bx, cx, dx = (self.reg(r) for r in ("AX", "BX", "CX", "DX"))
        ds, es, di = self.reg("DS"), self.reg("ES"), self.reg("DI")
        ah, al = ax >> 8, ax & 0xFF
        if ah in (0x30, 0x19, 0x35, 0x25, 0x1A, 0x36, 0x44):
            if ah == 0x30:
                self.done(0x0005)
            elif ah == 0x19:
                self.done((ax & 0xFF00) | 2)
            elif ah == 0x35:
                offset, segment = self.vectors.get(al, (0, 0))
                self.reg("BX", offset)
                self.reg("ES", segment)
                self.done()
            elif ah == 0x25:
                self.vectors[al] = (dx, ds)
                self.done()
            elif ah == 0x1A:
                self.transfer = ds * 16 + dx
                self.done()
            elif ah == 0x36:
                self.reg("BX", 10000)
                self.reg("CX", 512)
                self.reg("DX", 20000)
                self.done(8)
            else:
                self.reg("DX", 0x80D3 if bx < 3 else 0x0002)
                self.done()
        elif ah == 0x3D:
            path = self.host(self.text(ds, dx))
            if not os.path.isfile(path):
                return self.error(2)
            self.files[self.next_handle] = open(path, "r+b" if al & 3 else "rb")
            self.next_handle += 1
            self.done(self.next_handle - 1)
        elif ah == 0x5B:
            path = self.host(self.text(ds, dx))
            if os.path.exists(path):
                return self.error(0x50)
            self.files[self.next_handle] = open(path, "w+b")
            self.next_handle += 1
            self.done(self.next_handle - 1)
        elif ah == 0x3F:
            data = self.files[bx].read(cx)
            self.cpu.mem_write(ds * 16 + dx, data)
            self.done(len(data))
        elif ah == 0x40:
            data = bytes(self.cpu.mem_read(ds * 16 + dx, cx))
            if bx in (1, 2):
                self.output += data
            elif cx == 0:
                self.files[bx].truncate()
            else:
                self.files[bx].write(data)
            self.done(cx)
        elif ah == 0x42:
            position = (cx << 16) | dx
            if position >= 1 << 31:
                position -= 1 << 32
            self.files[bx].seek(position, al)
            position = self.files[bx].tell()
            self.reg("DX", position >> 16)
            self.done(position)
        elif ah in (0x68, 0x3E):
            if ah == 0x3E and bx in self.files:
                self.files.pop(bx).close()
            self.done()
        elif ah == 0x41:
            path = self.host(self.text(ds, dx))
            if not os.path.isfile(path):
                return self.error(2)
            os.unlink(path)
            self.done()
        elif ah == 0x56:
            old, new = self.host(self.text(ds, dx)), self.host(self.text(es, di))
            if os.path.exists(new) or not os.path.exists(old):
                return self.error(5 if os.path.exists(new) else 2)
            os.rename(old, new)
            self.done()
        elif ah == 0x43:
            path = self.host(self.text(ds, dx))
            if not os.path.exists(path):
                return self.error(2)
            if al == 0:
                self.reg("CX", 0x10 if os.path.isdir(path) else 0x20)
            self.done()
        elif ah in (0x4E, 0x4F):
            if ah == 0x4E:
                directory, _, wanted = self.text(ds, dx).replace("/", "\\").rpartition("\\")
                where = self.host(directory) if directory else self.folder
                import fnmatch
                self.found = [(n, os.path.join(where, n)) for n in sorted(os.listdir(where))
                              if fnmatch.fnmatchcase(n.upper(), wanted.upper())]
            self.fill_found()
        elif ah == 0x4C:
            self.status = al
            self.cpu.emu_stop()
        else:
            raise SystemExit("INT 21h function %04Xh is not emulated here" % ax)
        return None


def count(build, program, entries):
    from unicorn import Uc, UC_ARCH_X86, UC_MODE_16, UC_HOOK_CODE, UC_HOOK_INTR
    from dos_run import start_list
    from dosbox import pattern, version_file
    elf = os.path.join(build, program.split(".")[0].lower() + ".elf")
    symbols = functions(elf)
    starts = {address: name for address, name in symbols}
    addresses = [address for address, _ in symbols]

    folder = tempfile.mkdtemp(prefix="tpcount")
    os.makedirs(os.path.join(folder, "QVR"))
    for name, data in (("ASVER.LD4", version_file(b"1")), ("LBL5.LD4", pattern(366)),
                       ("STRTLIST.LD4", start_list(entries))):
        with open(os.path.join(folder, "QVR", name), "wb") as f:
            f.write(data)

    cpu = Uc(UC_ARCH_X86, UC_MODE_16)
    cpu.mem_map(0, 0x100000)
    with open(os.path.join(build, program), "rb") as f:
        image = f.read()
    if image[:2] == b"MZ":
        # An .EXE: its load module behind the program segment prefix, CS:IP
        # and SS:SP from the header, relative to the load segment.
        field = [int.from_bytes(image[i:i + 2], "little") for i in range(0, 28, 2)]
        load = SEGMENT + 0x10
        cpu.mem_write(load * 16, image[field[4] * 16:])
        cs, ip, ss, sp = load + field[11], field[10], load + field[7], field[8]
    else:
        cpu.mem_write(BASE + 0x100, image)
        cs, ip, ss, sp = SEGMENT, 0x100, SEGMENT, 0xFFFE
    psp = bytearray(256)
    psp[0:2] = b"\xCD\x20"
    psp[2:4] = (0x9FFF).to_bytes(2, "little")  # memory up to 9FFF0h
    psp[0x81] = 0x0D  # no command tail
    cpu.mem_write(BASE, bytes(psp))
    dos = Dos(cpu, folder)
    for name, value in (("CS", cs), ("DS", SEGMENT), ("ES", SEGMENT), ("SS", ss),
                        ("SP", sp)):
        dos.reg(name, value)

    alone, within, between = collections.Counter(), collections.Counter(), []
    stack, since = [], [0]
    # A repeated string instruction comes here once for each pass, at the
    # same address; DOSBox runs a pass in a small part of an instruction's
    # time, so the passes are counted apart too.
    passes, last = collections.Counter(), [None]

    def each(_cpu, address, _size, _data):
        ip = address - cs * 16
        since[0] += 1
        if address == last[0]:
            i = bisect.bisect_right(addresses, ip) - 1
            passes[symbols[i][1] if i >= 0 else "?"] += 1
        last[0] = address
        while stack and stack[-1][1] == ip:
            stack.pop()
        if ip in starts:
            sp = dos.reg("SP")
            back = int.from_bytes(cpu.mem_read(dos.reg("SS") * 16 + sp, 4), "little")
            stack.append((starts[ip], back))
        i = bisect.bisect_right(addresses, ip) - 1
        alone[symbols[i][1] if i >= 0 else "?"] += 1
        for name in {name for name, _ in stack}:
            within[name] += 1

    def interrupt(_cpu, number, _data):
        if number != 0x21:
            raise SystemExit("INT %02Xh is not emulated here" % number)
        between.append(("%04Xh" % dos.reg("AX"), since[0]))
        since[0] = 0
        dos.call()

    cpu.hook_add(UC_HOOK_CODE, each)
    cpu.hook_add(UC_HOOK_INTR, interrupt)
    cpu.emu_start(cs * 16 + ip, 0xFFFFF)
    total = sum(alone.values())
    print("%s at %d entries: status %s, %d instructions (%d of them the repeated"
          " passes of string instructions), %d INT 21h calls" % (
              program, entries, dos.status, total, sum(passes.values()),
              len(between)))
    print("\nby itself | of them passes | with what it calls | function")
    for name, n in within.most_common(30):
        print("%9d | %14d | %17d | %s" % (alone[name], passes[name], n, name))
    print("\nINT 21h calls, each with the instructions since the call before:")
    print(" ".join("%s:%d" % call for call in between))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    try:
        import unicorn  # noqa: F401
    except ImportError:
        sys.exit("no python3-unicorn (Debian's package of that name)")
    program = sys.argv[2] if len(sys.argv) > 2 else "TPROBE.EXE"
    entries = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    count(sys.argv[1], program, entries)


if __name__ == "__main__":
    main()
