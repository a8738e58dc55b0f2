// The file streams of platform/file.h, over the host's raw files.
#include <cstring>

#include "platform/directory.h"
#include "platform/events.h"
#include "platform/file.h"
#include "platform/messages.h"
#include "platform/host.h"
#include "platform/input.h"
#include "platform/plan.h"
#include "platform/replace.h"
#include "platform/replace_host.h"

namespace tessaron {

// A binary stream moves data in blocks of this size, so that a long start
// list costs few system calls; a version file is read in small pieces, since
// only its first three lines matter.
inline constexpr std::size_t STREAM_BUFFER_SIZE = host::STREAM_BLOCK_SIZE;
inline constexpr std::size_t TEXT_READ_SIZE = 4096;

// A source's buffer keeps LARGEST_RECORD bytes of room before its block,
// where the start of a record that the block's end cut is moved before the
// next block is read behind it; a target's keeps as many behind its block,
// where a record may run over the block's end until the block is written.
inline constexpr std::size_t BUFFER_SIZE = LARGEST_RECORD + STREAM_BUFFER_SIZE;

struct in_file {
  bool in_use;
  bool text;
  bool at_end;  // end of the data seen (or, in text mode, a 0x1A byte)
  bool failed;  // a read error seen
  bool named;   // opened by a person's path (host::open_input)
  host::handle file;
  std::size_t position;  // the unread bytes: buffer[position, length)
  std::size_t length;
  char shown[host::PATH_SIZE];  // the file as the drive shows it
  unsigned char* buffer;        // BUFFER_SIZE bytes
};

struct out_file {
  bool in_use;
  bool failed;
  bool exists;   // the target replaces a file of its name
  bool planned;  // a dry run's: the bytes are only counted
  // Every byte so far is the same as the old target's: nothing is written
  // yet, and |old| reads the old target on.
  bool comparing;
  bool started;            // the temporary file is made (not in a dry run)
  bool backup_at_placing;  // the host keeps the backup as it replaces
  host::handle old;
  std::uint32_t digest;     // of the |total| bytes compared, while comparing
  const char* backup_path;  // nullptr: no backup is kept
  host::handle file;
  std::size_t length;    // the bytes not yet written: buffer[0, length)
  std::uint64_t total;  // bytes handed to the host, or counted
  const char* dos_path;
  host::target_names names;
  unsigned char* buffer;  // BUFFER_SIZE bytes
};

namespace {

// A source and a version file are never open at once, nor two targets.
in_file input;
out_file output;

// The buffers are always written before they are read (platform/host.h).
TESSARON_NOT_ZEROED unsigned char input_buffer[BUFFER_SIZE];
TESSARON_NOT_ZEROED unsigned char output_buffer[BUFFER_SIZE];

bool dry = false;
bool backups = false;

// The pieces in which an old target is read to be compared.
constexpr std::size_t COMPARE_CHUNK = host::COMPARE_CHUNK_SIZE;
unsigned char compared[COMPARE_CHUNK];

// FNV-1a over |size| bytes, going on from |digest|.
std::uint32_t digest_of(std::uint32_t digest, const unsigned char* data,
                        std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    digest = (digest ^ data[i]) * 16777619u;
  return digest;
}
constexpr std::uint32_t DIGEST_START = 2166136261u;

// Reads |size| bytes of the old target into |out|: how many came (fewer at
// its end), or -1 on an error.
long read_old(host::handle old, unsigned char* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    long n = host::read(old, out + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += std::size_t(n);
  }
  return long(got);
}

// Whether the old target's next |size| bytes are |data|. A read that fails
// counts as a difference: the target is then replaced as usual.
bool same_as_old(out_file* file, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    std::size_t take = size < sizeof compared ? size : sizeof compared;
    if (read_old(file->old, compared, take) != long(take) ||
        std::memcmp(compared, data, take) != 0)
      return false;
    data += take;
    size -= take;
  }
  return true;
}

// False, reported, when the old target's handle did not close.
bool stop_comparing(out_file* file) {
  if (!file->comparing) return true;
  file->comparing = false;
  return host::close_old_target(file->names, file->old);
}

// Writes the first |total| bytes, which were the old target's, to the new
// temporary file: read from the old target again, and checked against what
// was compared, so that a target written meanwhile is not half taken over.
bool copy_same_bytes(out_file* file) {
  if (file->total == 0) return true;
  host::handle old;
  if (!host::open_old_target(file->names, old)) {
    record_failure(file->names.target, steps::CANNOT_READ,
                   last_system_error());
    return false;
  }
  std::uint64_t left = file->total;
  std::uint32_t digest = DIGEST_START;
  bool copied = true;
  while (copied && left > 0) {
    std::size_t take = left < sizeof compared ? std::size_t(left)
                                              : sizeof compared;
    if (read_old(old, compared, take) != long(take)) {
      record_failure(file->names.target, steps::CANNOT_REPLACE,
                     reasons::CHANGED_WHILE_READ);
      copied = false;
    } else if (!host::write(file->file, compared, take)) {
      record_failure(file->names.target, steps::CANNOT_WRITE,
                     last_system_error());
      copied = false;
    }
    digest = digest_of(digest, compared, take);
    left -= take;
  }
  copied = host::close_old_target(file->names, old) && copied;
  if (copied && digest != file->digest) {
    record_failure(file->names.target, steps::CANNOT_REPLACE,
                   reasons::CHANGED_WHILE_READ);
    copied = false;
  }
  return copied;
}

// The new content is not the old target's: the comparing ends. In a dry
// run only the backup is planned; otherwise the backup is kept, the
// temporary file made and given the bytes that were the same. False,
// reported, with the old target untouched.
bool differs(out_file* file) {
  if (!stop_comparing(file)) return false;
  if (file->backup_path != nullptr && file->exists) {
    backup_plan plan = plan_backup(file->backup_path, file->names);
    if (plan == backup_plan::failed) return false;
    if (plan == backup_plan::make) {
      if (file->planned) {
        record_event(file_event(event_kind::backup_would_keep,
                                file->backup_path),
                     file->names.backup);
      } else if (!make_backup(file->backup_path, file->names,
                              file->backup_at_placing)) {
        return false;
      }
    }
  }
  if (file->planned) return true;
  if (!start_replace(file->names, file->exists, file->file)) return false;
  file->started = true;
  return copy_same_bytes(file);
}

// Reads the next block behind the room for a record; false at the end of
// the data or on an error.
bool refill(in_file* file) {
  if (file->at_end || file->failed) return false;
  std::size_t want = file->text ? TEXT_READ_SIZE : STREAM_BUFFER_SIZE;
  unsigned char* block = file->buffer + LARGEST_RECORD;
  long got = file->named ? host::read_input(file->file, block, want)
                         : host::read(file->file, block, want);
  if (got <= 0) {
    if (got < 0)
      record_failure(file->shown, steps::CANNOT_READ, last_system_error());
    (got == 0 ? file->at_end : file->failed) = true;
    return false;
  }
  file->position = LARGEST_RECORD;
  file->length = LARGEST_RECORD + std::size_t(got);
  return true;
}

// The next byte as the host gives it, or -1.
int next_byte(in_file* file) {
  if (file->position == file->length && !refill(file)) return -1;
  return file->buffer[file->position++];
}

// The next character in DOS text mode: CR LF reads as one line feed, a lone
// CR stays, and the byte 0x1A ends the data.
int next_char(in_file* file) {
  int c = next_byte(file);
  if (c == 0x1A) {
    file->at_end = true;
    file->position = file->length;
    return -1;
  }
  if (c != '\r') return c;
  int following = next_byte(file);
  if (following == '\n') return '\n';
  if (following != -1) --file->position;  // not consumed
  return '\r';
}

// Writes (or, in a dry run, counts) the first |size| bytes of the buffer and
// moves what lies behind them to its start.
bool write_out(out_file* file, std::size_t size) {
  if (file->failed) return false;
  if (file->comparing && size > 0) {
    if (same_as_old(file, file->buffer, size)) {
      file->digest = digest_of(file->digest, file->buffer, size);
      file->total += size;
      file->length -= size;
      if (file->length > 0)
        std::memmove(file->buffer, file->buffer + size, file->length);
      return true;
    }
    if (!differs(file)) {
      file->failed = true;
      return false;
    }
  }
  if (!file->planned && size > 0 &&
      !host::write(file->file, file->buffer, size)) {
    record_failure(file->names.target, steps::CANNOT_WRITE,
                   last_system_error());
    file->failed = true;
    return false;
  }
  file->total += size;
  file->length -= size;
  if (file->length > 0)
    std::memmove(file->buffer, file->buffer + size, file->length);
  return true;
}

// Writes the block once it is full and more is to come, so that every write
// but the last is of a whole block.
bool make_room(out_file* file) {
  return file->length < STREAM_BUFFER_SIZE ||
         write_out(file, STREAM_BUFFER_SIZE);
}

// Writes everything that is left, in whole blocks and the rest.
bool flush(out_file* file) {
  return make_room(file) && write_out(file, file->length);
}

}  // namespace

void set_dry_run(bool on) { dry = on; }
bool dry_run() { return dry; }

void set_keep_backups(bool on) { backups = on; }
bool keep_backups() { return backups; }

in_file* open_in_file(const char* dos_path, read_mode mode) {
  if (input.in_use || !host::open_source(dos_path, input.file)) return nullptr;
  input.in_use = true;
  input.buffer = input_buffer;
  input.named = false;
  found_path(dos_path, input.shown);
  input.text = mode == read_mode::text;
  input.at_end = false;
  input.failed = false;
  input.position = 0;
  input.length = 0;
  return &input;
}

in_file* open_named_file(const char* path, std::uint64_t& size, bool& sized,
                         read_mode mode) {
  if (input.in_use || !host::open_input(path, input.file, size, sized))
    return nullptr;
  input.in_use = true;
  input.buffer = input_buffer;
  input.named = true;
  std::size_t i = 0;
  for (; path[i] != 0 && i + 1 < sizeof input.shown; ++i)
    input.shown[i] = path[i];
  input.shown[i] = 0;
  input.text = mode == read_mode::text;
  input.at_end = false;
  input.failed = false;
  input.position = 0;
  input.length = 0;
  return &input;
}

bool read_line(in_file* file, char* buffer, std::size_t size) {
  std::size_t count = 0;
  while (count + 1 < size) {
    int c = file->text ? next_char(file) : next_byte(file);
    if (c < 0) break;
    buffer[count++] = char(c);
    if (c == '\n') break;
  }
  if (size > 0) buffer[count] = 0;
  return count > 0 && !file->failed;
}

std::size_t read_block(in_file* file, void* buffer, std::size_t size) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  std::size_t count = 0;
  while (count < size) {
    if (file->text) {
      int c = next_char(file);
      if (c < 0) break;
      out[count++] = static_cast<unsigned char>(c);
      continue;
    }
    if (file->position == file->length && !refill(file)) break;
    std::size_t take = file->length - file->position;
    if (take > size - count) take = size - count;
    std::memcpy(out + count, file->buffer + file->position, take);
    file->position += take;
    count += take;
  }
  return count;
}

const unsigned char* next_records(in_file* file, std::size_t size,
                                  std::size_t& count) {
  while (file->length - file->position < size) {
    // The start of a record goes just before the next block.
    std::size_t have = file->length - file->position;
    unsigned char* start = file->buffer + LARGEST_RECORD - have;
    if (have > 0) std::memmove(start, file->buffer + file->position, have);
    file->position = file->length = LARGEST_RECORD;
    bool more = refill(file);
    file->position -= have;
    if (!more) return nullptr;
  }
  std::size_t whole = (file->length - file->position) / size;
  if (count > whole) count = whole;
  const unsigned char* records = file->buffer + file->position;
  file->position += count * size;
  return records;
}

bool read_failed(const in_file* file) { return file->failed; }

std::size_t unread_size(const in_file* file) {
  return file->length - file->position;
}

const char* in_file_name(const in_file* file) { return file->shown; }

void close_in_file(in_file* file) {
  host::close_source(file->file);
  file->in_use = false;
}

out_file* create_out_file(const char* dos_path, const char* backup_path) {
  if (output.in_use) return nullptr;
  output.planned = dry;
  output.exists = false;
  output.comparing = false;
  output.started = false;
  output.backup_at_placing = false;
  output.backup_path = backups ? backup_path : nullptr;
  output.digest = DIGEST_START;
  if (dry) {
    output.names.backup[0] = 0;
    if (!host::check_target(dos_path, output.names, output.exists))
      return nullptr;
    plan_leftovers(output.names);
    event e = file_event(event_kind::checked, dos_path);
    e.exists = output.exists;
    record_event(e, output.names.target);
  } else if (!check_replace(dos_path, output.names, output.exists)) {
    return nullptr;
  }
  output.dos_path = dos_path;
  output.buffer = output_buffer;
  output.failed = false;
  output.length = 0;
  output.total = 0;
  // An existing target is compared with the new content before anything
  // is written; a new one, and one that cannot be read now, is started at
  // once.
  if (output.exists && host::open_old_target(output.names, output.old)) {
    output.comparing = true;
  } else if (!differs(&output)) {
    if (output.started) abandon_replace(output.file, output.names);
    return nullptr;
  }
  output.in_use = true;
  return &output;
}

std::size_t write_block(out_file* file, const void* buffer, std::size_t size) {
  const unsigned char* data = static_cast<const unsigned char*>(buffer);
  std::size_t count = 0;
  while (count < size && !file->failed && make_room(file)) {
    std::size_t take = STREAM_BUFFER_SIZE - file->length;
    if (take > size - count) take = size - count;
    std::memcpy(file->buffer + file->length, data + count, take);
    file->length += take;
    count += take;
  }
  return count;
}

unsigned char* append_records(out_file* file, std::size_t size,
                              std::size_t& count) {
  if (file->failed || !make_room(file)) return nullptr;
  // Records that start in the block: the last may run over its end.
  std::size_t fit = (STREAM_BUFFER_SIZE - file->length + size - 1) / size;
  if (count > fit) count = fit;
  unsigned char* room = file->buffer + file->length;
  file->length += count * size;
  return room;
}

bool finish_out_file(out_file* file, bool complete) {
  file->in_use = false;
  bool flushed = complete && flush(file);
  if (flushed && file->comparing) {
    // All the new bytes were the old target's: the same file, if the old
    // one ends there too and has all that a replacement would have.
    if (read_old(file->old, compared, 1) == 0 &&
        host::keeps_as_is(file->names)) {
      // Nothing is changed, so a handle that does not close costs nothing.
      stop_comparing(file);
      event e = file_event(event_kind::unchanged, file->dos_path);
      e.bytes = file->total;
      record_event(e, file->names.target);
      return true;
    }
    flushed = differs(file);
  }
  if (!stop_comparing(file)) flushed = false;
  if (!flushed) {
    if (file->started) abandon_replace(file->file, file->names);
    return false;
  }
  if (!file->planned &&
      !finish_replace(file->dos_path, file->file, file->names, file->exists,
                      file->backup_at_placing))
    return false;
  event_kind done = file->planned
                        ? (file->exists ? event_kind::would_replace
                                        : event_kind::would_create)
                        : (file->exists ? event_kind::replaced
                                        : event_kind::created);
  event e = file_event(done, file->dos_path);
  e.bytes = file->total;
  record_event(e, file->names.target);
  return true;
}

}  // namespace tessaron
