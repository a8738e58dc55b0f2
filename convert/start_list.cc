#include "convert/start_list.h"

#include <cstdint>
#include <cstring>

#include "convert/conversions.h"
#include "platform/events.h"
#include "platform/file.h"
#include "platform/host.h"

namespace tessaron {

namespace {

namespace src = start_entry_source;
namespace rec = start_entry_record;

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

// The source's fields lie at the same offsets in the target, one after
// another from its start, and the target's bytes up to its added fields are
// the blank's zeros.
static_assert(src::entry_text.offset == 0 && rec::entry_text.offset == 0);
static_assert(src::code_a.offset == rec::code_a.offset &&
              src::code_b.offset == rec::code_b.offset &&
              src::entry_byte.offset == rec::entry_byte.offset &&
              src::path_field.offset == rec::path_field.offset &&
              src::tail_text.offset == rec::tail_text.offset);
static_assert(src::entry_text.size == rec::entry_text.size &&
              src::code_a.size == rec::code_a.size &&
              src::code_b.size == rec::code_b.size &&
              src::entry_byte.size == rec::entry_byte.size &&
              src::path_field.size == rec::path_field.size &&
              src::tail_text.size == rec::tail_text.size);
static_assert(rec::extra_text.offset == src::size);

constexpr bool blank_is_zero_below(std::size_t end) {
  for (std::size_t i = 0; i < end; ++i)
    if (BLANK.bytes[i] != 0) return false;
  return true;
}
static_assert(blank_is_zero_below(src::size));

void convert_start_record_in_place(
    const unsigned char (&source_entry)[src::size],
    unsigned char (&target_entry)[rec::size]) {
  move_bytes(target_entry, source_entry, src::size);
  move_bytes(target_entry + src::size, BLANK.bytes + src::size,
             rec::size - src::size);
  unsigned char* to = target_entry;
  clear_behind_zero(to + rec::entry_text.offset, rec::entry_text.size);
  clear_behind_zero(to + rec::code_a.offset, rec::code_a.size);
  clear_behind_zero(to + rec::code_b.offset, rec::code_b.size);
  clear_behind_zero(to + rec::path_field.offset, rec::path_field.size);
  clear_behind_zero(to + rec::tail_text.offset, rec::tail_text.size);
}

void convert_start_record(const unsigned char (&source_entry)[src::size],
                          unsigned char (&target_entry)[rec::size]) {
  if constexpr (TEXTS_CLEARED_IN_PLACE) {
    convert_start_record_in_place(source_entry, target_entry);
    return;
  }
  std::memcpy(target_entry, BLANK.bytes, sizeof BLANK.bytes);
  copy_text(source_entry, src::entry_text, target_entry, rec::entry_text, true);
  copy_text(source_entry, src::code_a, target_entry, rec::code_a, true);
  copy_text(source_entry, src::code_b, target_entry, rec::code_b, true);
  copy_field(source_entry, src::entry_byte, target_entry, rec::entry_byte);
  copy_text(source_entry, src::path_field, target_entry, rec::path_field, true);
  copy_text(source_entry, src::tail_text, target_entry, rec::tail_text, true);
}

#ifdef TESSARON_HOST_DOS
// |count| entries built one behind another, each by string instructions in
// 16-bit registers, as convert_start_record_in_place builds one: the
// source's bytes moved whole (SI then lies on the next source entry), each
// text cleared behind its terminator (the fields lie one behind another,
// so DI lies on each after the one before, and on the added fields after
// the last), then the blank's added fields. |from| and |to| are left on
// the entries behind the last.
static_assert(src::size == 26 * 4 + 3 && rec::size - src::size == 34 * 4 + 2);
static_assert(rec::entry_text.size == 31 && rec::code_a.offset == 31 &&
              rec::code_a.size == 3 && rec::code_b.offset == 34 &&
              rec::code_b.size == 3 && rec::entry_byte.offset == 37 &&
              rec::entry_byte.size == 1 && rec::path_field.offset == 38 &&
              rec::path_field.size == 65 && rec::tail_text.offset == 103 &&
              rec::tail_text.size == 4 && rec::tail_text.end() == src::size);
void build_start_records(const unsigned char*& from, unsigned char*& to,
                         std::size_t count) {
  const std::uint16_t added =
      std::uint16_t(reinterpret_cast<std::uintptr_t>(BLANK.bytes + src::size));
  for (; count > 0; --count)
    asm volatile(
        "mov $26, %%cx\n\t"
        "rep movsl\n\t"
        "mov $3, %%cx\n\t"
        "rep movsb\n\t"
        "sub $107, %%di\n\t"
        "mov $31, %%cx\n\t"  // the entry's text
        "repne scasb\n\t"
        "rep stosb\n\t"
        "mov $3, %%cx\n\t"  // code A
        "repne scasb\n\t"
        "rep stosb\n\t"
        "mov $3, %%cx\n\t"  // code B
        "repne scasb\n\t"
        "rep stosb\n\t"
        "inc %%di\n\t"  // the entry's byte, as it is
        "mov $65, %%cx\n\t"  // the path
        "repne scasb\n\t"
        "rep stosb\n\t"
        "mov $4, %%cx\n\t"  // the tail
        "repne scasb\n\t"
        "rep stosb\n\t"
        "mov %%si, %%dx\n\t"
        "mov %[added], %%si\n\t"
        "mov $34, %%cx\n\t"
        "rep movsl\n\t"
        "mov $2, %%cx\n\t"
        "rep movsb\n\t"
        "mov %%dx, %%si"
        : "+S"(from), "+D"(to)
        : "a"(0), [added] "rm"(added)
        : "cx", "dx", "memory", "cc");
}
#endif

// Each entry is built where the target's stream will write it, from where
// the source's stream read it, as many at a time as both buffers hold:
// nothing is copied through the streams.
int copy_start_records(in_file* source, out_file* target) {
  std::uint64_t offset = start_list_header::size;
  for (;;) {
    std::size_t count = std::size_t(-1);
    const unsigned char* from = next_records(source, src::size, count);
    if (from == nullptr) {
      // A failed read is no end.
      if (read_failed(source)) return 0;
      // A short piece at the end is no entry: it is dropped, and said so.
      if (std::size_t piece = unread_size(source); piece > 0) {
        event e = file_event(event_kind::dropped,
                             CONVERSIONS[START_LIST].source_path);
        e.bytes = piece;
        e.wanted = offset;
        record_event(e, in_file_name(source));
      }
      return 1;
    }
    offset += std::uint64_t(count) * src::size;
    while (count > 0) {
      std::size_t fit = count;
      unsigned char* to = append_records(target, rec::size, fit);
      if (to == nullptr) return 0;
      count -= fit;
#ifdef TESSARON_HOST_DOS
      build_start_records(from, to, fit);
#else
      for (; fit > 0; --fit, from += src::size, to += rec::size)
        convert_start_record(
            *reinterpret_cast<const unsigned char(*)[src::size]>(from),
            *reinterpret_cast<unsigned char(*)[rec::size]>(to));
#endif
    }
  }
}

namespace {

bool write_start_list(const unsigned char* header, in_file* source,
                      out_file* target) {
  return write_block(target, header, start_list_header::size) ==
             start_list_header::size &&
         copy_start_records(source, target) == 1;
}

}  // namespace

int convert_start_list() {
  unsigned char header[start_list_header::size];
  return run_conversion(START_LIST, header, sizeof header, nullptr,
                        write_start_list);
}

}  // namespace tessaron
