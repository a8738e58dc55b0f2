// The DOS attributes that a Samba server keeps for a file in its extended
// attribute "user.DOSATTRIB": an NDR record of a hex string, the record's
// version (1 to 5) and, by version, a flags word and the attribute word.
#pragma once

#include <cstddef>

namespace tessaron {

inline constexpr char DOS_ATTRIBUTES_NAME[] = "user.DOSATTRIB";
inline constexpr unsigned DOS_READ_ONLY = 0x1;

// Reads the attribute word from the |size| bytes of |value|. False when the
// value is not such a record, or holds no valid attribute word; a caller then
// ignores it.
bool parse_dos_attributes(const unsigned char* value, std::size_t size,
                          unsigned& attributes);

}  // namespace tessaron
