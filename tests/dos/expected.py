"""What the probe prints and writes, written out here independently of the
program (as tests/support/report_texts.h is for the native tests), so that a
wrong byte shows."""

SEP = b" " * 26 + b"\xFE\xFE\xFE\r\n"
HEAD = (SEP + b"The following Vorlex Plus Tessaron is currently\r\n"
        b"installed on the default drive:\r\n\r\n")
PLAIN = b"   \xFE Vorlex Plus Tessaron\r\n"
WINDOWING = b"   \xFE Vorlex Plus Windowing Tessaron\r\n"
SLASH_2 = b"   \xFE Vorlex Plus Tessaron/2\r\n"
UNKNOWN = b"   \xFE Unknown Tessaron\r\n"
NETWORK = (b"   \xFE Vorlex Plus Grenvik\r\n\r\n" + SEP +
           b"The Windowing Tessaron installation will not\r\n"
           b"overwrite Grenvik network units.\r\n")
KEEP_2 = (SEP + b"The Windowing Tessaron installation will not\r\n"
          b"overwrite Tessaron/2 files.\r\n")
OVERWRITE_2 = (SEP + b"The version of Tessarron/2 installed will\r\n"
               b"be overwritten.\r\n")
BLANK = b"\r\n"
PRIMARY_ERROR = SEP + b"Error in Checking the Tessaron version file.\r\n"
SECONDARY_ERROR = SEP + b"Error in Checking the Tessaron/2 version file.\r\n"
OPTIONS_ERROR = b"Error in updating user options from Vorlex Plus\r\nTessaron.\r\n"
LIST_ERROR = b"Error in updating start list from Vorlex Plus\r\nTessaron.\r\n"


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
