// File streams on the default drive, named by built-in DOS paths such as
// "\QVR\LBL5.LD4". Sources are read as buffered streams in text or binary
// mode; targets are written to a temporary file and only take the target's
// name, complete and on disk, when committed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaron {

enum class read_mode { text, binary };

struct in_file;
struct out_file;

// Opens an existing regular file for reading; nullptr when the name does not
// resolve, or is no regular file, or cannot be opened.
in_file* open_in_file(const char* dos_path, read_mode mode);

// Opens the file named by the host path |path| (as a person gives it, not a
// built-in DOS path) for reading in |mode|: a regular file, or standard
// input ("-", or another name of it such as /dev/stdin), whatever it is.
// Gives its size when |sized|: always for a regular file, never for a pipe
// or a terminal. nullptr, after the failure has been reported, when it is
// missing, any other kind of file, or cannot be opened.
in_file* open_named_file(const char* path, std::uint64_t& size, bool& sized,
                         read_mode mode = read_mode::binary);

// Reads characters up to and including the next line feed, but never more
// than |size| - 1 of them, and terminates them with a zero byte. False when
// the end of the data comes before any character, or on a read error.
bool read_line(in_file* file, char* buffer, std::size_t size);

// Reads up to |size| bytes; returns how many came. Fewer than asked means the
// end of the data or a read error; read_failed tells which.
std::size_t read_block(in_file* file, void* buffer, std::size_t size);
bool read_failed(const in_file* file);

// The largest record that next_record and append_room give room for.
inline constexpr std::size_t LARGEST_RECORD = 256;

// The next whole records of |size| bytes (at most LARGEST_RECORD) of a
// binary source, where they lie in the stream's own buffer, so that a
// conversion reads them without copying them: at least one and at most
// |count|, and |count| is set to how many. They are valid until the next call
// on |file|. nullptr when not even one whole record is left: at the end of
// the data, before a piece shorter than a record, or after a read error
// (read_failed tells which). The source is read in the same blocks as by
// read_block.
const unsigned char* next_records(in_file* file, std::size_t size,
                                  std::size_t& count);

// The bytes read but not yet taken: once next_records has given nullptr at
// the end of the data, the trailing piece shorter than a record.
std::size_t unread_size(const in_file* file);

void close_in_file(in_file* file);

// The file as the drive shows it ("QVR/LBL5.LD4"), for diagnostics.
const char* in_file_name(const in_file* file);

// Starts a target file that will replace |dos_path|, in binary mode. nullptr
// when the directory does not resolve, when an existing file of that name may
// not be replaced (platform/rules.h), or when no temporary file can be
// made. The replacement itself is the replace procedure's
// (platform/replace.h). With backups kept (set_keep_backups), a target that is replaced is
// kept as |backup_path| first, unless a file of that name is there already.
out_file* create_out_file(const char* dos_path, const char* backup_path);

// Whether a replaced target is kept under its backup name (-b).
void set_keep_backups(bool on);
bool keep_backups();

// Writes |size| bytes; returns how many were accepted. After a short write
// the file can only be finished as incomplete.
std::size_t write_block(out_file* file, const void* buffer, std::size_t size);

// Room for the next records of |size| bytes (at most LARGEST_RECORD) of a
// target in the stream's own buffer, to be filled before the next call on
// |file|: at least one and at most |count|, and |count| is set to how many.
// The bytes count as written, and the target is still written in whole
// blocks, as by write_block. nullptr once a write has failed.
unsigned char* append_records(out_file* file, std::size_t size,
                              std::size_t& count);

// Ends a target. A |complete| one is flushed, synced, closed and renamed
// over the target's name; any other is removed. An existing target that
// already holds exactly the new bytes, and all that its replacement would
// have, is left alone: no temporary file is made for it, nothing is renamed,
// and it counts as done (event_kind::unchanged). True when the complete file
// now stands under the target's name and on disk. On false the target is
// never half written: either the earlier target, if any, is as it was, or,
// when only making the rename durable failed, the target holds the complete
// new content but a crash may still bring the earlier one back, or, where
// the old target went first and the new content could not take its name,
// the complete new content stays in the temporary file, which is reported.
bool finish_out_file(out_file* file, bool complete);

}  // namespace tessaron
