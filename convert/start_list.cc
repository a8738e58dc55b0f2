#include "convert/start_list.h"

#include <cstdint>
#include <cstring>

#include "convert/conversions.h"
#include "platform/console.h"
#include "platform/diagnostic.h"
#include "platform/file.h"
#include "platform/host.h"

namespace tessaron {

namespace {

namespace src = start_entry_source;
namespace rec = start_entry_record;

// Prints the conversion's error message; the conversion's result, 0.
int fail() {
  print_text(START_LIST_CONVERSION.failure);
  return 0;
}

}  // namespace

namespace {

// What every target entry starts as: zero but for the added fields' values.
struct blank_entry {
  unsigned char bytes[rec::size];
};

constexpr blank_entry make_blank() {
  blank_entry blank{};
  auto word = [&blank](std::size_t offset, unsigned value) {
    blank.bytes[offset] = static_cast<unsigned char>(value & 0xFF);
    blank.bytes[offset + 1] = static_cast<unsigned char>(value >> 8);
  };
  word(rec::entry_word.offset, 1);
  word(rec::window_box.offset + 0, 0);
  word(rec::window_box.offset + 2, 0);
  word(rec::window_box.offset + 4, 23);
  word(rec::window_box.offset + 6, 79);
  return blank;
}

constexpr blank_entry BLANK = make_blank();
static_assert(BLANK.bytes[rec::extra_text.offset] == 0);

static_assert(src::size <= LARGEST_RECORD && rec::size <= LARGEST_RECORD);

// The host reads no more of a source than a start list of the most entries
// whose target a DOS drive can hold, and a piece short of an entry.
constexpr std::uint64_t DOS_FILE_LIMIT = 0xFFFFFFFFu;
constexpr std::uint64_t MOST_ENTRIES =
    (DOS_FILE_LIMIT - start_list_header::size) / rec::size;
static_assert(host::LARGEST_SOURCE ==
              start_list_header::size + MOST_ENTRIES * src::size + src::size - 1);

}  // namespace

void convert_start_record(const unsigned char (&source_entry)[src::size],
                          unsigned char (&target_entry)[rec::size]) {
  std::memcpy(target_entry, BLANK.bytes, sizeof BLANK.bytes);
  copy_text(source_entry, src::entry_text, target_entry, rec::entry_text, true);
  copy_text(source_entry, src::code_a, target_entry, rec::code_a, true);
  copy_text(source_entry, src::code_b, target_entry, rec::code_b, true);
  copy_field(source_entry, src::entry_byte, target_entry, rec::entry_byte);
  copy_text(source_entry, src::path_field, target_entry, rec::path_field, true);
  copy_text(source_entry, src::tail_text, target_entry, rec::tail_text, true);
}

// Each entry is built where the target's stream will write it, from where
// the source's stream read it, as many at a time as both buffers hold:
// nothing is copied through the streams.
int copy_start_records(in_file* source, out_file* target) {
  for (;;) {
    std::size_t count = std::size_t(-1);
    const unsigned char* from = next_records(source, src::size, count);
    if (from == nullptr) {
      // A short piece at the end is no entry; a failed read is no end.
      return read_failed(source) ? 0 : 1;
    }
    while (count > 0) {
      std::size_t fit = count;
      unsigned char* to = append_records(target, rec::size, fit);
      if (to == nullptr) return 0;
      count -= fit;
      for (; fit > 0; --fit, from += src::size, to += rec::size)
        convert_start_record(
            *reinterpret_cast<const unsigned char(*)[src::size]>(from),
            *reinterpret_cast<unsigned char(*)[rec::size]>(to));
    }
  }
}

int convert_start_list() {
  in_file* source = open_in_file(START_LIST_CONVERSION.source_path, read_mode::binary);
  if (source == nullptr) return fail();
  unsigned char header[start_list_header::size];
  std::size_t got = read_block(source, header, sizeof header);
  if (got != sizeof header) {
    if (!read_failed(source))  // a read error is reported where it happens
      report_too_short(in_file_name(source), got, sizeof header);
    close_in_file(source);
    return fail();
  }
  out_file* target = create_out_file(START_LIST_CONVERSION.target_path,
                                       START_LIST_CONVERSION.backup_path);
  if (target == nullptr) {
    close_in_file(source);
    return fail();
  }
  bool written = write_block(target, header, sizeof header) == sizeof header &&
                 copy_start_records(source, target) == 1;
  bool converted = finish_out_file(target, written);
  close_in_file(source);
  return converted ? 1 : fail();
}

}  // namespace tessaron
