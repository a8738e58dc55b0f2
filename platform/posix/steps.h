// The steps that the POSIX host's failure reports name
// (platform/diagnostic.h).
#pragma once

namespace tessaron::steps {

inline constexpr char CANNOT_OPEN[] = "cannot open";
inline constexpr char CANNOT_READ[] = "cannot read";
inline constexpr char CANNOT_LOOK_UP[] = "cannot look up";
inline constexpr char CANNOT_CREATE[] = "cannot create";
inline constexpr char CANNOT_REPLACE[] = "cannot replace";
inline constexpr char CANNOT_WRITE[] = "cannot write";
inline constexpr char CANNOT_SYNC[] = "cannot sync";

}  // namespace tessaron::steps
