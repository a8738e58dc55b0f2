// Edition codes and the reader of the version files that hold them.
#pragma once

#include <cstddef>

namespace tessaron {

inline constexpr int EDITION_ABSENT = 99;     // the version file does not exist
inline constexpr int EDITION_UNREADABLE = 0;  // exists, but holds no code

// The codes the report and the probe tell apart; every other code from 1 to
// 98 is an edition the report calls unknown.
inline constexpr int EDITION_PLAIN = 1;              // its settings convert
inline constexpr int EDITION_WINDOWING = 2;          // the windowing edition
inline constexpr int EDITION_SLASH_2 = 3;            // the /2 edition
inline constexpr int EDITION_WINDOWING_NETWORK = 4;  // windowing, with Grenvik
// As the secondary code: the /2 edition with the Grenvik network add-on.
inline constexpr int EDITION_SLASH_2_NETWORK = 5;

inline constexpr const char PRIMARY_VERSION_PATH[] = "\\qvr\\asver.ld4";
inline constexpr const char SECONDARY_VERSION_PATH[] = "\\qvr\\os2ver.ld4";

// The edition code of one version file, from 0 to 99: the one or two decimal
// digits (or the byte 0x01, for 1) at the start of its third line.
int read_edition_code(const char* dos_path);

// The working directory cannot stand for the drive's root (the host's
// |error|, from use_as_root): from now on nothing on the drive is looked
// at, and each version file reads as one that cannot be looked up, with
// that cause. The installer's run so ends with the report's error and
// status 0, never with a status it does not know.
void set_drive_unusable(int error);

struct in_file;

// What the reader reads of a version file: three lines, each up to and
// including its line feed but never more than 511 characters, in DOS text
// mode. Line I (from 0) goes to lines[I], or to the last of the |room| lines
// when I is past it, so that the probe keeps one line buffer and
// tessaron-inspect all three; |count| of them came before the end of the
// data.
inline constexpr int VERSION_LINE_SIZE = 512;

// Reads the lines of a version file open in text mode and returns its
// edition code, as read_edition_code does; a code of 0 has been reported
// (platform/diagnostic.h) with its reason.
int read_edition_lines(in_file* file, char (*lines)[VERSION_LINE_SIZE],
                       int room, int& count);

// The edition that the report names for |code| read from the primary (or
// the secondary) version file, as its item line says it ("Vorlex Plus
// Tessaron"); nullptr for 0 (unreadable) and 99 (treated as missing).
const char* edition_name(int code, bool primary);

// The editions that the report names for the codes of the two version
// files, in its order, the Grenvik network add-on last, and none after an
// unreadable file: how many, in |names|. The report and --json name them
// from here.
inline constexpr const char NETWORK_EDITION[] = "Vorlex Plus Grenvik";
inline constexpr std::size_t MOST_EDITIONS = 3;
std::size_t editions_named(int primary, int secondary,
                           const char* (&names)[MOST_EDITIONS]);

}  // namespace tessaron
