// The names of the temporary files that stand in for targets until they take
// the target's place, the same on every host: "TP", six upper-case hex
// digits and ".$$$", an 8.3 name that every DOS file system takes, in the
// target's directory. No source or target is ever named so.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaron {

// How many names a probe tries before it gives up on making a temporary file.
inline constexpr int TEMPORARY_TRIES = 100;

// "TPhhhhhh.$$$" and its terminating zero.
inline constexpr std::size_t TEMPORARY_NAME_SIZE = 13;

// A DOS wildcard that finds at least every such name (and more: the shared
// rule, is_temporary_name, decides), for a host's listing.
inline constexpr char TEMPORARY_PATTERN[] = "TP??????.$$$";
static_assert(sizeof TEMPORARY_PATTERN == TEMPORARY_NAME_SIZE);

// The name of try |attempt| (0, 1, ...) of the probe whose digits start from
// |seed| (the process, and the time where the host has one), so that two
// probes seldom try the same names.
void make_temporary_name(std::uint32_t seed, unsigned attempt,
                         char (&name)[TEMPORARY_NAME_SIZE]);

// Whether |name| is one that make_temporary_name writes. With |any_case| the
// letters may be of either case, for a file system that folds case, where
// the name a probe wrote may come back in another.
bool is_temporary_name(const char* name, bool any_case);

}  // namespace tessaron
