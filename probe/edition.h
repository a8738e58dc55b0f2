// Edition codes and the reader of the version files that hold them.
#pragma once

namespace tessaron {

inline constexpr int EDITION_ABSENT = 99;     // the version file does not exist
inline constexpr int EDITION_UNREADABLE = 0;  // exists, but holds no code

inline constexpr const char PRIMARY_VERSION_PATH[] = "\\qvr\\asver.ld4";
inline constexpr const char SECONDARY_VERSION_PATH[] = "\\qvr\\os2ver.ld4";

// The edition code of one version file, from 0 to 99: the one or two decimal
// digits (or the byte 0x01, for 1) at the start of its third line.
int read_edition_code(const char* dos_path);

}  // namespace tessaron
