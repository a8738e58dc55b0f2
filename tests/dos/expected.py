"""What the probe prints and writes, written out independently of the
program, so that a wrong byte shows: the report's texts and the report table
from tests/support/report_table.txt (which the native tests read too), and
the two conversions written out again here."""
import os
import re

TABLE_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                          "report_table.txt")
_TOKEN = re.compile(r'\s*(?:"((?:[^"\\]|\\.)*)"|(\|)|([^\s|"]+))')
_ESCAPE = re.compile(r'\\(x[0-9A-Fa-f]{2}|.)')


def _unescape(text):
    def one(m):
        e = m.group(1)
        if e[0] == "x":
            return chr(int(e[1:], 16))
        if e in ("r", "n"):
            return {"r": "\r", "n": "\n"}[e]
        if e in ("\\", '"'):
            return e
        raise ValueError("an unknown escape \\%s" % e)
    return _ESCAPE.sub(one, text).encode("latin-1")


def _tokens(line):
    out = []
    at = 0
    line = line.rstrip()
    while at < len(line):
        m = _TOKEN.match(line, at)
        if not m or m.end() == at:
            raise ValueError("%s: cannot read: %s" % (TABLE_FILE, line))
        at = m.end()
        if m.group(1) is not None:
            out.append(("quoted", _unescape(m.group(1))))
        elif m.group(2):
            out.append(("bar", "|"))
        else:
            out.append(("word", m.group(3)))
    return out


def read_table():
    """The texts by name (bytes), and the cases: (name, primary, secondary,
    report, status, converts), a version file's third line as bytes, None
    for a missing file, b"<dir>" for a directory of its name."""
    lines = []
    with open(TABLE_FILE, encoding="latin-1") as f:
        for line in f.read().split("\n"):
            if not line or line.startswith("#"):
                continue
            if line.startswith(" ") and lines:
                lines[-1] += line
            else:
                lines.append(line)
    texts = {}
    cases = []

    def joined(tokens):
        out = b""
        for kind, value in tokens:
            out += value if kind == "quoted" else texts[value]
        return out

    for line in lines:
        tokens = _tokens(line)
        if tokens[0] == ("word", "text") and len(tokens) >= 2 and tokens[1][0] == "word":
            texts[tokens[1][1]] = joined(tokens[2:])
            continue
        if tokens[0] != ("word", "case"):
            raise ValueError("%s: neither a text nor a case: %s" % (TABLE_FILE, line))
        fields = [[]]
        for token in tokens[1:]:
            if token[0] == "bar":
                fields.append([])
            else:
                fields[-1].append(token)
        if len(fields) != 6:
            raise ValueError("%s: a case of other than six fields: %s" % (TABLE_FILE, line))
        name, primary, secondary, report, status, converts = fields

        def version_file(field):
            (kind, value), = field
            if kind == "quoted":
                return value
            if value in ("-", "<dir>"):
                return None if value == "-" else b"<dir>"
            raise ValueError("%s: a version file %r: %s" % (TABLE_FILE, value, line))

        (_, status), = status
        (_, converts), = converts
        if converts not in ("yes", "no"):
            raise ValueError("%s: converts %r: %s" % (TABLE_FILE, converts, line))
        cases.append((" ".join(value for _, value in name), version_file(primary),
                      version_file(secondary), joined(report), int(status),
                      converts == "yes"))
    return texts, cases


TEXTS, TABLE = read_table()
SEP = TEXTS["SEP"]
HEAD = TEXTS["HEAD"]
PLAIN = TEXTS["PLAIN"]
WINDOWING = TEXTS["WINDOWING"]
SLASH_2 = TEXTS["SLASH_2"]
UNKNOWN = TEXTS["UNKNOWN"]
NETWORK = TEXTS["NETWORK"]
KEEP_2 = TEXTS["KEEP_2"]
OVERWRITE_2 = TEXTS["OVERWRITE_2"]
BLANK = TEXTS["BLANK"]
PRIMARY_ERROR = TEXTS["PRIMARY_ERROR"]
SECONDARY_ERROR = TEXTS["SECONDARY_ERROR"]
OPTIONS_ERROR = TEXTS["OPTIONS_ERROR"]
LIST_ERROR = TEXTS["LIST_ERROR"]


def _copy_text(source, start, target, at, width, keep_unterminated):
    for i in range(width):
        target[at + i] = source[start + i]
        if source[start + i] == 0:
            return
    if not keep_unterminated:
        target[at + width - 1] = 0


def user_options(source, letter="C"):
    """The 221-byte windowing record made of the 366-byte plain one."""
    t = bytearray(221)
    t[0:39] = source[169:208]
    t[39:41] = source[208:210]
    t[41:43] = source[212:214]
    t[43] = source[274]
    t[44:58] = source[352:366]
    t[58:65] = b"Unnamed"
    macro = letter.encode() + b":\\QVR\\MACROS\\"
    t[79:79 + len(macro)] = macro
    t[144:152] = source[275:283]
    _copy_text(source, 283, t, 152, 65, False)
    t[217:219] = b"\x01\x00"
    return bytes(t)


def start_list(source):
    """The windowing start list made of the plain one: the header, then each
    whole 107-byte entry widened to 245 bytes."""
    out = bytearray(source[:5])
    for at in range(5, len(source) - 106, 107):
        e = source[at:at + 107]
        t = bytearray(245)
        for start, width in ((0, 31), (31, 3), (34, 3), (38, 65), (103, 4)):
            _copy_text(e, start, t, start, width, True)
        t[37] = e[37]
        t[235:237] = b"\x01\x00"
        t[237:245] = b"\x00\x00\x00\x00\x17\x00\x4F\x00"
        out += t
    return bytes(out)
