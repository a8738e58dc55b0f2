// The DOS services (INT 21h) that platform/dos uses, in one table. Every
// call that the host makes goes through int21(), so that a test build
// (TPFAULT.EXE) can make any single one of them fail; its table starts out
// holding the real calls, and TPROBE.EXE's holds them alone.
// Each call gives 0 on success or the DOS error code (AX with the carry
// flag set).
#pragma once

#include <cstdint>

namespace tessaron::dos {

// DOS error codes that the host looks at or stands in for.
inline constexpr int ERROR_INVALID_FUNCTION = 1;
inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_PATH_NOT_FOUND = 3;
inline constexpr int ERROR_ACCESS_DENIED = 5;
inline constexpr int ERROR_INVALID_DRIVE = 15;
inline constexpr int ERROR_NO_MORE_FILES = 18;
inline constexpr int ERROR_WRITE_FAULT = 29;
inline constexpr int ERROR_SHARING_VIOLATION = 32;
inline constexpr int ERROR_LOCK_VIOLATION = 33;
// A write that took fewer bytes, or one that would not fit in the room that
// function 36h gave.
inline constexpr int ERROR_DISK_FULL = 39;
inline constexpr int ERROR_FILE_EXISTS = 80;
inline constexpr int ERROR_FILENAME_TOO_LONG = 206;  // no DOS code: ours

// File attributes (function 43h, the find records).
inline constexpr unsigned ATTRIBUTE_READ_ONLY = 0x01;
inline constexpr unsigned ATTRIBUTE_HIDDEN = 0x02;
inline constexpr unsigned ATTRIBUTE_SYSTEM = 0x04;
inline constexpr unsigned ATTRIBUTE_VOLUME = 0x08;
inline constexpr unsigned ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr unsigned ATTRIBUTE_ARCHIVE = 0x20;

// The record that find first and find next fill (the disk transfer area).
struct find_record {
  unsigned char reserved[21];
  unsigned char attributes;
  std::uint16_t time;
  std::uint16_t date;
  std::uint32_t size;
  char name[13];  // "NAME.EXT", zero-terminated
} __attribute__((packed));
static_assert(sizeof(find_record) == 43);

// What function 36h says of a drive.
struct drive_space {
  unsigned sectors_per_cluster;
  unsigned free_clusters;
  unsigned bytes_per_sector;
  unsigned total_clusters;
};

// A far pointer, for the interrupt vectors.
struct vector {
  std::uint16_t offset;
  std::uint16_t segment;
};

struct calls {
  int (*open)(const char* path, unsigned mode, unsigned& handle);  // 3Dh
  // Creates |path| with the archive attribute, as DOS gives any file it
  // creates, and only where no file of that name is.
  int (*create_new)(const char* path, unsigned& handle);           // 5Bh
  int (*read)(unsigned handle, void* buffer, unsigned size,
              unsigned& got);                                      // 3Fh
  int (*write)(unsigned handle, const void* data, unsigned size,
               unsigned& put);                                     // 40h
  // Moves to |position| from the start (0), the current place (1) or the
  // end (2), and gives the new place in |position|.
  int (*seek)(unsigned handle, unsigned origin,
              std::uint32_t& position);                            // 42h
  int (*commit)(unsigned handle);                                  // 68h
  int (*close)(unsigned handle);                                   // 3Eh
  int (*remove)(const char* path);                                 // 41h
  int (*rename)(const char* from, const char* to);                 // 56h
  int (*get_attributes)(const char* path, unsigned& attributes);   // 4300h
  int (*set_attributes)(const char* path, unsigned attributes);    // 4301h
  int (*default_drive)(unsigned& drive);                           // 19h
  // |drive| 0 for the default drive, 1 for A, ...; ERROR_INVALID_DRIVE for
  // one that is not there.
  int (*free_space)(unsigned drive, drive_space& out);             // 36h
  int (*set_transfer_area)(find_record* record);                   // 1Ah
  int (*find_first)(const char* pattern, unsigned attributes);     // 4Eh
  int (*find_next)();                                              // 4Fh
  int (*get_vector)(unsigned number, vector& out);                 // 35h
  int (*set_vector)(unsigned number, vector handler);              // 25h
  int (*version)(unsigned& major, unsigned& minor);                // 30h
  void (*terminate)(int status);                      // 4Ch
};

}  // namespace tessaron::dos

#include "platform/dos/real_calls.h"

namespace tessaron::dos {

#ifdef TESSARON_DOS_FAULTS
extern calls int21_table;
inline calls& int21() { return int21_table; }
#else
// A constant table: each call is made directly.
inline const calls& int21() { return real::REAL_CALLS; }
#endif

// The real calls, for a test build that wraps them. terminate never
// returns.
inline const calls& real_int21() { return real::REAL_CALLS; }

}  // namespace tessaron::dos
