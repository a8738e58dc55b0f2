#include "convert/start_list.h"

#include "convert/conversions.h"
#include "platform/console.h"
#include "platform/diagnostic.h"
#include "platform/file.h"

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

void convert_start_record(const unsigned char (&source_entry)[src::size],
                          unsigned char (&target_entry)[rec::size]) {
  for (unsigned char& byte : target_entry) byte = 0;
  copy_text(source_entry, src::entry_text, target_entry, rec::entry_text, true);
  copy_text(source_entry, src::code_a, target_entry, rec::code_a, true);
  copy_text(source_entry, src::code_b, target_entry, rec::code_b, true);
  copy_field(source_entry, src::entry_byte, target_entry, rec::entry_byte);
  copy_text(source_entry, src::path_field, target_entry, rec::path_field, true);
  copy_text(source_entry, src::tail_text, target_entry, rec::tail_text, true);
  put_word(target_entry, rec::entry_word.offset, 1);
  put_word(target_entry, rec::window_box.offset + 0, 0);
  put_word(target_entry, rec::window_box.offset + 2, 0);
  put_word(target_entry, rec::window_box.offset + 4, 23);
  put_word(target_entry, rec::window_box.offset + 6, 79);
}

int copy_start_records(in_file* source, out_file* target) {
  unsigned char source_entry[src::size];
  unsigned char target_entry[rec::size];
  for (;;) {
    if (read_block(source, source_entry, sizeof source_entry) !=
        sizeof source_entry) {
      // A short piece at the end is no entry; a failed read is no end.
      return read_failed(source) ? 0 : 1;
    }
    convert_start_record(source_entry, target_entry);
    if (write_block(target, target_entry, sizeof target_entry) !=
        sizeof target_entry)
      return 0;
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
  out_file* target = create_out_file(START_LIST_CONVERSION.target_path);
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
