// The conversions, as one table: for each, the file it reads and the file it
// writes, both files' layouts, the function that converts, and the message
// it prints when it fails. The probe runs them in the table's order, each
// only when the one before it succeeded; the dry run plans their targets in
// that order; tessaron-inspect knows the record files by these entries.
#pragma once

#include <cstddef>

#include "convert/layout.h"
#include "convert/start_list.h"
#include "convert/user_options.h"

namespace tessaron {

// How a record file is built: a header (none when its size is 0), then
// records of one layout: exactly one, or any number of them one after
// another. Bytes behind the last whole record, if the file may have any,
// are no record.
struct file_layout {
  layout header;
  layout record;
  bool repeated;  // any number of records (else exactly one)
  bool exact;     // nothing may follow the records
  // For a file that may not have bytes behind its records: what its size
  // must be, as a person reads it ("... have 221 bytes").
  const char* size_rule;

  // The fewest bytes a file of this layout holds.
  constexpr std::size_t minimum_size() const {
    return header.size + (repeated ? 0 : record.size);
  }
};

struct conversion {
  const char* name;  // "user options", as the dry run's plan says it
  const char* kind;  // "user-options", the kind of record --json names
  const char* source_path;
  const char* target_path;
  // Where --backup keeps a replaced target: beside it, an 8.3 name on every
  // host. No leftover's name (platform/temporary_name.h) can be one.
  const char* backup_path;
  file_layout source;
  file_layout target;
  int (*convert)();  // 1 on success; 0 after printing |failure|
  const char* failure;
};

struct in_file;
struct out_file;

// What conversion |index| of the table (CONVERSIONS, below) does, in this
// order: opens its source, reads its
// first |size| bytes into |first| (fewer is a record too short), lets
// |ready| refuse before anything is written (nullptr: it never does),
// creates the target, has |write| write it whole from |first| and the rest
// of the source, and finishes the target. Each failure has been recorded
// where it happened; 1 on success, 0 after printing c.failure.
int run_conversion(std::size_t index, unsigned char* first, std::size_t size,
                   bool (*ready)(),
                   bool (*write)(const unsigned char* first, in_file* source,
                                 out_file* target));

inline constexpr layout NO_HEADER{0, nullptr, 0};

inline constexpr conversion USER_OPTIONS_CONVERSION{
    "user options",
    "user-options",
    "\\QVR\\LBL5.LD4",
    "\\QVR\\EZUSEROP.LD4",
    "\\QVR\\EZUSEROP.BAK",
    {NO_HEADER, layout_of(user_options_source::size, user_options_source::fields),
     false, false, nullptr},
    {NO_HEADER, layout_of(user_options_record::size, user_options_record::fields),
     false, true, "the windowing edition's user options have 221 bytes"},
    convert_user_options,
    "Error in updating user options from Vorlex Plus\nTessaron.\n"};

inline constexpr conversion START_LIST_CONVERSION{
    "start list",
    "start-list",
    "\\QVR\\STRTLIST.LD4",
    "\\QVR\\EZSTRTLT.LD4",
    "\\QVR\\EZSTRTLT.BAK",
    {layout_of(start_list_header::size, start_list_header::fields),
     layout_of(start_entry_source::size, start_entry_source::fields), true,
     false, nullptr},
    {layout_of(start_list_header::size, start_list_header::fields),
     layout_of(start_entry_record::size, start_entry_record::fields), true,
     true,
     "the windowing edition's start list has a 5-byte header and 245-byte "
     "entries"},
    convert_start_list,
    "Error in updating start list from Vorlex Plus\nTessaron.\n"};

// In the order in which they run.
inline constexpr conversion CONVERSIONS[] = {USER_OPTIONS_CONVERSION,
                                             START_LIST_CONVERSION};
inline constexpr std::size_t USER_OPTIONS = 0;
inline constexpr std::size_t START_LIST = 1;
static_assert(same_text(CONVERSIONS[USER_OPTIONS].source_path,
                        USER_OPTIONS_CONVERSION.source_path) &&
              same_text(CONVERSIONS[START_LIST].source_path,
                        START_LIST_CONVERSION.source_path));
inline constexpr std::size_t CONVERSION_COUNT =
    sizeof CONVERSIONS / sizeof CONVERSIONS[0];

namespace table_checks {

constexpr bool starts_with(const char* text, const char* prefix) {
  for (; *prefix != 0; ++text, ++prefix)
    if (*text != *prefix) return false;
  return true;
}

// Whether |text| holds the decimal number |n| as a word of its own.
constexpr bool mentions(const char* text, std::size_t n) {
  char digits[24] = {};
  int length = 0;
  do {
    digits[length++] = char('0' + n % 10);
    n /= 10;
  } while (n != 0);
  for (const char* p = text; *p != 0; ++p) {
    if (p != text && p[-1] >= '0' && p[-1] <= '9') continue;
    int i = 0;
    while (i < length && p[i] == digits[length - 1 - i]) ++i;
    if (i == length && !(p[i] >= '0' && p[i] <= '9')) return true;
  }
  return false;
}

constexpr bool file_is_sound(const file_layout& f) {
  if (f.record.size == 0 || f.record.count == 0) return false;
  // One record stands at offset 0, with no header before it.
  if (!f.repeated && f.header.size != 0) return false;
  // A header is read and shown as one field.
  if (f.header.size != 0 &&
      (f.header.count != 1 || f.header.fields[0].at.offset != 0 ||
       f.header.fields[0].at.size != f.header.size))
    return false;
  // A file that may have nothing behind its records says what size it has.
  if (f.exact != (f.size_rule != nullptr)) return false;
  if (f.exact && !mentions(f.size_rule, f.record.size)) return false;
  if (f.exact && f.header.size != 0 && !mentions(f.size_rule, f.header.size))
    return false;
  return true;
}

constexpr bool table_is_sound() {
  for (std::size_t i = 0; i < CONVERSION_COUNT; ++i) {
    const conversion& c = CONVERSIONS[i];
    if (c.failure == nullptr || c.name == nullptr || c.kind == nullptr)
      return false;
    if (!starts_with(c.source_path, "\\QVR\\") ||
        !starts_with(c.target_path, "\\QVR\\") ||
        !starts_with(c.backup_path, "\\QVR\\"))
      return false;
    if (!file_is_sound(c.source) || !file_is_sound(c.target)) return false;
    // The header is carried over as it is; a target is written whole.
    if (c.source.header.size != c.target.header.size || !c.target.exact)
      return false;
    // No conversion writes a file that any conversion reads or writes.
    for (std::size_t j = 0; j < CONVERSION_COUNT; ++j) {
      const conversion& d = CONVERSIONS[j];
      if (same_text(c.target_path, d.source_path)) return false;
      // A backup is no file that any conversion reads or writes.
      if (same_text(c.backup_path, d.source_path) ||
          same_text(c.backup_path, d.target_path) ||
          (i != j && same_text(c.backup_path, d.backup_path)))
        return false;
      if (i != j && (same_text(c.target_path, d.target_path) ||
                     same_text(c.source_path, d.source_path)))
        return false;
    }
  }
  return true;
}

}  // namespace table_checks

static_assert(table_checks::table_is_sound());

}  // namespace tessaron
