"""Runs DOS programs in DOSBox, many runs in one session, and reads back what
they printed and their exit statuses; lays out drives as host folders and as
partitioned FAT16 hard-disk images (with mtools), and checks images with
fsck.fat.

One session starts DOSBox once (about 0.7 s): its batch file mounts each
run's drive as C, runs the program through TPRUN.COM (tests/dos/tprun.cc),
which sends its standard error to a file on D and can give it a command tail
of up to 126 characters from a file there, with standard output redirected to
a file on D, and turns the exit status into a file with IF ERRORLEVEL ...
GOTO. Where DOSBox cannot start, the caller's test is skipped (exit status
77).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
# DOSBox's shell at its fastest, headless, with nothing but the drives.
CONF = """[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
core=normal
cycles=max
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
# The exit statuses told apart; any other shows as "other".
STATUSES = [99, 66, 64, 2, 1]
# -v's lines of what a run changed ("FILE: created, 221 bytes", "FILE:
# replaced, ...", "removed a leftover: FILE"), left out of a standard error
# to leave its failures.
CHANGE_LINE = re.compile(rb"[^\n]*(: (created|replaced), \d+ bytes|: removed a leftover: [^\r\n]*)\r+\n")


def failure_lines(err):
    return CHANGE_LINE.sub(b"", err)


# TPRUN.COM's own status, when it could not run the program.
RUNNER_FAILED = 255
# The longest command tail DOS passes.
MOST_TAIL = 126

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="0")
SECTORS = 63
HEADS = 16
CYLINDERS = 16  # 8 MB: enough clusters for FAT16
SMALL_CYLINDERS = 8  # 4 MB, with clusters of 512 bytes
PARTITION_OFFSET = SECTORS * 512


def pattern(count, seed=0):
    """The test bytes of tests/support/pattern.h."""
    return bytes((seed + i * 7) % 251 + 1 for i in range(count))


def version_file(third_line):
    return b"Tessaron\r\n4.2\r\n" + third_line + b"\r\n"


class Skip(Exception):
    pass


def lay_out_plain(drive, options_source, list_source, old=False):
    """A plain-edition drive (a folder or an image): the version file and
    both sources; with |old|, targets of an earlier run beside them."""
    drive.make_dir("QVR")
    drive.write("QVR/asver.ld4", version_file(b"1"))
    drive.write("QVR/LBL5.LD4", options_source)
    drive.write("QVR/STRTLIST.LD4", list_source)
    if old:
        drive.write("QVR/EZUSEROP.LD4", b"old options")
        drive.write("QVR/EZSTRTLT.LD4", b"old list")


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


class Image:
    """A partitioned FAT16 hard-disk image: one partition of type 6 at
    sector 63, laid out and read back with mtools."""
    letter = "c"
    offset = PARTITION_OFFSET

    def __init__(self, path, template, cylinders):
        self.path = path
        self.cylinders = cylinders
        # Sparse, as the template is: most of an image is never written.
        subprocess.run(["cp", "--sparse=always", template, path], check=True)
        self.at = "%s@@%d" % (path, self.offset)

    @staticmethod
    def make_template(path, cylinders):
        total = cylinders * HEADS * SECTORS
        part = path + ".part"
        with open(part, "wb") as f:
            f.truncate((total - SECTORS) * 512)
        # Clusters of 1 KB (of 512 bytes on the small images), enough of them
        # for FAT16.
        per_cluster = "2" if cylinders >= CYLINDERS else "1"
        subprocess.run(["mkfs.fat", "-F", "16", "-h", str(SECTORS), "-s", per_cluster,
                        "-n", "TESSARON", "-i", "12345678", part],
                       check=True, capture_output=True)
        with open(path, "wb") as out:
            out.write(bytes(PARTITION_OFFSET))
            with open(part, "rb") as f:
                shutil.copyfileobj(f, out)
        os.remove(part)
        subprocess.run(["sfdisk", "--no-reread", "--no-tell-kernel", "-q", path],
                       input="start=%d, type=6\n" % SECTORS, text=True,
                       check=True, capture_output=True)

    def mtools(self, *command, data=None):
        done = subprocess.run(list(command[:1]) + ["-i", self.at] + list(command[1:]),
                              env=MTOOLS_ENV, input=data, capture_output=True)
        if done.returncode != 0:
            raise AssertionError("%s: %s" % (command, done.stderr.decode()))
        return done.stdout

    def make_dir(self, relative):
        self.mtools("mmd", "::" + relative)

    def write(self, relative, data):
        with tempfile.NamedTemporaryFile() as f:
            f.write(data)
            f.flush()
            self.mtools("mcopy", "-o", f.name, "::" + relative)

    def read(self, relative):
        return self.mtools("mtype", "::" + relative)

    def exists(self, relative):
        done = subprocess.run(["mdir", "-i", self.at, "-b", "::" + relative],
                              env=MTOOLS_ENV, capture_output=True)
        return done.returncode == 0

    def list(self, relative, hidden=False):
        """The short names in a directory, sorted; with |hidden|, hidden
        and system files too."""
        out = self.mtools("mdir", *(["-a"] if hidden else []), "-b", "::" + relative).decode()
        return sorted(os.path.basename(line.strip().rstrip("/"))
                      for line in out.splitlines() if line.strip())

    def set_attributes(self, relative, *flags):
        self.mtools("mattrib", *flags, "::" + relative)

    def attributes(self, relative):
        return self.mtools("mattrib", "::" + relative).decode()

    def free(self):
        """The bytes free and the bytes of a cluster, as mtools counts them."""
        out = self.mtools("minfo", "::").decode()
        fields = dict(line.strip().split(": ", 1) for line in out.splitlines()
                      if ": " in line)
        cluster = (int(fields["sector size"].split()[0]) *
                   int(fields["cluster size"].split()[0]))
        listing = self.mtools("mdir", "::").decode()
        free = [line for line in listing.splitlines() if "bytes free" in line][0]
        return int("".join(c for c in free.split("bytes free")[0] if c.isdigit())), cluster

    def fill(self, leave_clusters=0):
        """Fills the drive with a file in its root, FILLER.BIN, so that
        exactly |leave_clusters| clusters stay free."""
        free, cluster = self.free()
        size = free - leave_clusters * cluster
        self.write("FILLER.BIN", bytes(size))
        left, _ = self.free()
        assert left == leave_clusters * cluster, (left, leave_clusters, cluster)

    def fsck(self):
        """fsck.fat -n over the partition: its output when it finds
        anything, else ''."""
        part = self.path + ".check"
        with open(self.path, "rb") as f, open(part, "wb") as out:
            f.seek(self.offset)
            shutil.copyfileobj(f, out)
        done = subprocess.run(["fsck.fat", "-n", part], capture_output=True, text=True)
        os.remove(part)
        if done.returncode != 0:
            return done.stdout + done.stderr
        return ""

    def mount_command(self):
        return 'imgmount c "%s" -size 512,%d,%d,%d -t hdd -fs fat' % (
            self.path, SECTORS, HEADS, self.cylinders)


class Floppy(Image):
    """A FAT12 floppy image (360 KB or 1.44 MB) mounted as drive A."""
    letter = "a"
    offset = 0

    def __init__(self, path, kilobytes):
        self.path = path
        self.cylinders = None
        subprocess.run(["mkfs.fat", "-C", "-n", "TESSARON", "-i", "12345678", path,
                        str(kilobytes)], check=True, capture_output=True)
        self.at = path

    def mount_command(self):
        return 'imgmount a "%s" -t floppy' % self.path


class Folder:
    """A host folder mounted as drive C."""
    letter = "c"

    def __init__(self, path):
        self.path = path
        os.makedirs(path)

    def file(self, relative):
        return os.path.join(self.path, *relative.split("/"))

    def make_dir(self, relative):
        os.makedirs(self.file(relative))

    def write(self, relative, data):
        with open(self.file(relative), "wb") as f:
            f.write(data)

    def read(self, relative):
        with open(self.file(relative), "rb") as f:
            return f.read()

    def exists(self, relative):
        return os.path.lexists(self.file(relative))

    def list(self, relative):
        return sorted(os.listdir(self.file(relative)))

    def mount_command(self):
        return 'mount c "%s"' % self.path


class Call:
    """One line of TPFAULT.EXE's call log (platform/dos/fault.h): the call's
    number, its function ("3D", "4301", ...), its arguments and results as
    written (paths as they are, numbers as ints, a vector as its text), and
    its error (0, a DOS error code, or "break")."""

    def __init__(self, line):
        head, _, tail = line.partition(" = ")
        words = head.split(" ")
        self.number = int(words[0])
        self.function = words[1]
        self.arguments = [_value(w) for w in words[2:]]
        outcome = tail.split(" ")
        self.error = _value(outcome[0])
        self.results = [_value(w) for w in outcome[1:]]

    def __repr__(self):
        return "%d %s %s = %s %s" % (self.number, self.function, self.arguments,
                                     self.error, self.results)


def _value(word):
    return int(word) if word.isdigit() else word


STACK_USED = []  # of every log read


def read_log(path):
    """The calls of a log, and the status its end line gives (None when
    the log has no end line, or lost calls)."""
    calls = []
    status = None
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")
    for line in lines:
        if line.startswith("stack "):
            STACK_USED.append(int(line[6:]))
        elif line.startswith("end "):
            status = int(line[4:])
        elif line == "full":
            return calls, None
        elif line:
            calls.append(Call(line))
    return calls, status


class Run:
    def __init__(self, number, drive, program, arguments, tail, before, after, log,
                 direct=False, may_not_start=False):
        self.number = number
        self.direct = direct
        self.may_not_start = may_not_start
        self.drive = drive
        self.program = program
        self.arguments = arguments
        self.tail = tail
        self.log = log
        self.calls = None  # with |log|, the calls of TPFAULT.EXE's log
        self.before = before
        self.after = after
        self.out = None
        self.err = None
        self.status = None


class Session:
    """Runs queued in one DOSBox start. Each program runs through TPRUN.COM,
    found beside the first of |programs|, so that its standard error is
    caught; with |runner| False (the benchmark's) they run straight from the
    batch file, and standard error is not caught."""

    def __init__(self, scratch, programs, user=None, runner=True):
        self.scratch = scratch
        self.d = os.path.join(scratch, "d")
        os.makedirs(os.path.join(self.d, "OUT"))
        programs = list(programs)
        self.runner = runner
        if runner:
            programs.append(os.path.join(os.path.dirname(programs[0]), "TPRUN.COM"))
        for program in programs:
            shutil.copy(program, os.path.join(self.d, os.path.basename(program).upper()))
        self.runs = []
        self.user = user
        self.templates = {}

    def folder(self, name):
        return Folder(os.path.join(self.scratch, name))

    def image(self, name, small=False):
        """A fresh image: 8 MB, or with |small| 4 MB."""
        cylinders = SMALL_CYLINDERS if small else CYLINDERS
        template = self.templates.get(cylinders)
        if template is None:
            template = os.path.join(self.scratch, "template%d.img" % cylinders)
            Image.make_template(template, cylinders)
            self.templates[cylinders] = template
        return Image(os.path.join(self.scratch, name + ".img"), template, cylinders)

    def floppy(self, name, kilobytes):
        """A fresh floppy image of 360 or 1440 KB."""
        return Floppy(os.path.join(self.scratch, name + ".img"), kilobytes)

    def add(self, drive, program="TPROBE.EXE", arguments="", before=(), after=(),
            tail=None, log=False, direct=False, may_not_start=False):
        """A run; |before| and |after| are shell commands around it. |program|
        is on D, unless it names its drive ("A:\\TPROBE.EXE"); with |direct| it
        runs straight from the batch file, as a person types it, and its
        standard error is not caught; with |may_not_start|, TPRUN.COM may
        fail to start it (its err then says why). |tail|
        (bytes, at most 126) is the program's whole command tail, passed
        from a file instead of |arguments|, so that it may be longer than a
        batch line leaves room for. With |log|, TPFAULT.EXE (whose first
        argument, K, must begin |arguments|) keeps its call log on D, and
        the run's calls are read from it."""
        if tail is not None:
            if not self.runner or arguments or len(tail) > MOST_TAIL:
                raise ValueError("a tail of %d bytes, arguments %r" % (len(tail), arguments))
        run = Run(len(self.runs) + 1, drive, program, arguments, tail, list(before),
                  list(after), log, direct, may_not_start)
        if log:
            k, _, rest = arguments.partition(" ")
            run.arguments = ("%s,d:\\OUT\\L%d.TXT %s" % (k, run.number, rest)).rstrip()
        self.runs.append(run)
        return run

    def batch(self):
        lines = ["@echo off", "echo started > d:\\OUT\\START.TXT"]
        mounted = None
        for run in self.runs:
            n = run.number
            if run.drive is not mounted:
                if mounted is not None:
                    lines.append("mount -u " + mounted.letter)
                lines.append(run.drive.mount_command())
                mounted = run.drive
            # No program: the run's batch lines alone, for a benchmark's
            # baseline.
            command = "rem"
            if run.program:
                command = run.program if ":" in run.program else "d:\\" + run.program
            arguments = run.arguments
            if run.program and self.runner and not run.direct:
                command = "d:\\TPRUN.COM d:\\OUT\\E%d.TXT %s" % (n, command)
                if run.tail is not None:
                    with open(os.path.join(self.d, "OUT", "T%d.TXT" % n), "wb") as f:
                        f.write(run.tail)
                    arguments = "@d:\\OUT\\T%d.TXT" % n
            # Still on D (the mount failed): no run, and the status says so.
            lines += [run.drive.letter + ":", "cd \\", "if exist \\RUN.BAT goto L%dm" % n] + run.before + [
                "%s %s > d:\\OUT\\R%d.TXT" % (command, arguments, n)]
            upper = 256
            for status in STATUSES:
                if status + 1 < upper:
                    lines.append("if errorlevel %d goto L%dx" % (status + 1, n))
                lines.append("if errorlevel %d goto L%d_%d" % (status, n, status))
                upper = status
            lines += ["echo 0 > d:\\OUT\\S%d.TXT" % n, "goto L%de" % n]
            for status in STATUSES:
                lines += [":L%d_%d" % (n, status),
                          "echo %d > d:\\OUT\\S%d.TXT" % (status, n),
                          "goto L%de" % n]
            lines += [":L%dx" % n, "echo other > d:\\OUT\\S%d.TXT" % n, "goto L%de" % n,
                      ":L%dm" % n, "echo not mounted > d:\\OUT\\S%d.TXT" % n,
                      "echo. > d:\\OUT\\R%d.TXT" % n, ":L%de" % n]
            lines += run.after
        lines += ["d:"] + (["mount -u " + mounted.letter] if mounted else []) + [
            "echo done > d:\\OUT\\DONE.TXT"]
        return "\r\n".join(lines) + "\r\n"

    def prepare(self):
        """The batch file and the configuration; DOSBox's command line and
        environment."""
        dosbox = shutil.which("dosbox")
        if dosbox is None:
            raise Skip("no dosbox")
        with open(os.path.join(self.d, "RUN.BAT"), "w", newline="") as f:
            f.write(self.batch())
        home = os.path.join(self.scratch, "home")
        os.makedirs(home, exist_ok=True)
        conf = os.path.join(self.scratch, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(CONF.format(d=self.d))
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   HOME=home)
        command = [dosbox, "-conf", conf, "-noconsole"]
        if self.user is not None:
            command = ["setpriv", "--reuid=%d" % self.user, "--regid=%d" % self.user,
                       "--clear-groups"] + command
        return command, env

    def cut(self, seconds):
        """Starts the queued runs and kills DOSBox |seconds| after its batch
        began: what DOSBox had not yet written to an image is lost, as in a
        power cut. The numbers of the runs that had ended with status 2."""
        command, env = self.prepare()
        process = subprocess.Popen(command, env=env, cwd=self.scratch,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        out = os.path.join(self.d, "OUT")
        started = os.path.join(out, "START.TXT")
        waited = 0
        while not os.path.exists(started) and process.poll() is None and waited < 3000:
            time.sleep(0.01)
            waited += 1
        if not os.path.exists(started):
            process.kill()
            process.wait()
            raise Skip("DOSBox did not start")
        time.sleep(seconds)
        process.kill()
        process.wait()
        ready = []
        for run in self.runs:
            path = os.path.join(out, "S%d.TXT" % run.number)
            if os.path.exists(path):
                with open(path) as f:
                    if f.read().strip() == "2":
                        ready.append(run.number)
        return ready

    def go(self, timeout=300):
        """Runs every queued run; raises Skip when DOSBox cannot start."""
        command, env = self.prepare()
        try:
            done = subprocess.run(command, env=env, capture_output=True,
                                  timeout=timeout, cwd=self.scratch)
        except subprocess.TimeoutExpired:
            raise AssertionError("DOSBox did not finish within %d s" % timeout)
        out = os.path.join(self.d, "OUT")
        if not os.path.exists(os.path.join(out, "START.TXT")):
            raise Skip("DOSBox did not start (status %d): %s" % (
                done.returncode, done.stderr.decode(errors="replace")[-300:]))
        if not os.path.exists(os.path.join(out, "DONE.TXT")):
            raise AssertionError("the DOSBox batch did not get to its end")
        for run in self.runs:
            with open(os.path.join(out, "R%d.TXT" % run.number), "rb") as f:
                run.out = f.read()
            err = os.path.join(out, "E%d.TXT" % run.number)
            if os.path.exists(err):
                with open(err, "rb") as f:
                    run.err = f.read()
            with open(os.path.join(out, "S%d.TXT" % run.number)) as f:
                text = f.read().strip()
                run.status = int(text) if text.isdigit() else text
            if run.status == "not mounted":
                raise AssertionError("DOSBox could not mount %s" % run.drive.path)
            if run.log:
                log = os.path.join(out, "L%d.TXT" % run.number)
                if not os.path.exists(log):
                    raise AssertionError("run %d (%s %s) wrote no call log" % (
                        run.number, run.program, run.arguments))
                run.calls, ended = read_log(log)
                if ended != run.status:
                    raise AssertionError("run %d: the call log ends with %r, the run with %r"
                                         % (run.number, ended, run.status))
            if run.program and self.runner and not run.direct and not run.may_not_start and (
                    run.err is None or run.err.startswith(b"TPRUN: ")):
                raise AssertionError("TPRUN.COM could not run %s %r: %r" % (
                    run.program, run.tail if run.tail is not None else run.arguments,
                    run.err))


class Checker:
    """Collects failures instead of stopping at the first."""

    def __init__(self):
        self.failures = []
        self.context = ""

    def expect(self, condition, message):
        if not condition:
            self.failures.append("%s: %s" % (self.context, message))
        return condition

    def equal(self, got, wanted, what):
        def shown(value):
            text = repr(value)
            return text if len(text) <= 240 else text[:240] + "..."
        return self.expect(got == wanted, "%s: got %s, wanted %s" % (
            what, shown(got), shown(wanted)))

    def finish(self):
        for failure in self.failures:
            print("FAIL " + failure)
        print("%d failure(s)" % len(self.failures))
        sys.exit(1 if self.failures else 0)


def main(test):
    """Runs test(scratch, programs, checker) with a scratch directory."""
    scratch = tempfile.mkdtemp(prefix="tpdos")
    os.chmod(scratch, 0o755)
    checker = Checker()
    try:
        test(scratch, checker)
    except Skip as why:
        shutil.rmtree(scratch, ignore_errors=True)
        skip(str(why))
    finally:
        if os.environ.get("TESSARON_KEEP_SCRATCH"):
            print("scratch kept in " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    checker.finish()
