// The file streams of platform/file.h, over the host's raw files.
#include <cstring>

#include "platform/directory.h"
#include "platform/events.h"
#include "platform/file.h"
#include "platform/messages.h"
#include "platform/host.h"
#include "platform/input.h"
#include "platform/replace.h"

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
  bool failed;
  std::size_t length;  // the bytes not yet handed over: buffer[0, length)
  unsigned char* buffer;  // BUFFER_SIZE bytes
  replacement target;     // its names last: of each only the start is used
};

namespace {

// A source and a version file are never open at once, nor two targets.
// The target's record on a page of its own, where the start of each of its
// names lies; the source's, a page's part, among the small variables.
in_file input;
TESSARON_PAGE_ALIGNED out_file output;
// Whether each is open: apart from the records, which are then first
// written, not read (one page fault for the target's, not two).
bool input_open = false;
bool output_open = false;

// The buffers are always written before they are read (platform/host.h).
TESSARON_NOT_ZEROED TESSARON_PAGE_ALIGNED unsigned char
    input_buffer[BUFFER_SIZE];
TESSARON_NOT_ZEROED TESSARON_PAGE_ALIGNED unsigned char
    output_buffer[BUFFER_SIZE];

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

// Hands the first |size| bytes of the buffer to the replacement and moves
// what lies behind them to its start.
bool write_out(out_file* file, std::size_t size) {
  if (file->failed) return false;
  if (size > 0 && !write_replacement(file->target, file->buffer, size)) {
    file->failed = true;
    return false;
  }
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

in_file* open_in_file(const char* dos_path, read_mode mode) {
  if (input_open || !host::open_source(dos_path, input.file)) return nullptr;
  input_open = true;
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
  if (input_open || !host::open_input(path, input.file, size, sized))
    return nullptr;
  input_open = true;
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
  input_open = false;
}

out_file* create_out_file(const char* dos_path, const char* backup_path) {
  if (output_open || !begin_replacement(output.target, dos_path, backup_path))
    return nullptr;
  output.buffer = output_buffer;
  output.failed = false;
  output.length = 0;
  output_open = true;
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
  output_open = false;
  return end_replacement(file->target, complete && flush(file));
}

}  // namespace tessaron
