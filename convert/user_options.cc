/*
 * Turns one fixed-size options record into another: the source is read whole, rebuilt in memory
 * and written in a single block. The source and the drive letter are settled before the target is
 * created, so a failure in either leaves an existing target as it was. Each failure exit closes
 * the source if it was opened and ends in fail(), which prints the message and supplies the 0.
 */
#include "convert/user_options.h"

#include <cstring>

#include "convert/conversions.h"
#include "platform/console.h"
#include "platform/diagnostic.h"
#include "platform/drive.h"
#include "platform/file.h"
#include "platform/messages.h"

namespace tessaron {

namespace {

namespace src = user_options_source;
namespace rec = user_options_record;

constexpr const char NAME_TEXT[] = "Unnamed";
constexpr const char MACRO_DIR[] = "C:\\QVR\\MACROS\\";
// sizeof counts the terminating zero, so each text fits with its terminator: 8 bytes of 21 and 15
// of 65.
static_assert(sizeof NAME_TEXT <= rec::name_text.size);
static_assert(sizeof MACRO_DIR <= rec::macro_dir.size);

// Writes no terminator and pads nothing, so the record must already be zeroed.
void put_text(unsigned char* record, field to, const char* text) {
  for (std::size_t i = 0; i < to.size && text[i] != 0; ++i)
    record[to.offset + i] = static_cast<unsigned char>(text[i]);
}

// Prints the conversion's error message; the conversion's result, 0.
int fail() {
  print_text(USER_OPTIONS_CONVERSION.failure);
  return 0;
}

}  // namespace

void build_user_options(const unsigned char (&source)[src::size],
                        unsigned char (&target)[rec::size], int drive) {
  std::memset(target, 0, sizeof target);
  copy_field(source, src::options_block, target, rec::options_block);
  copy_field(source, src::option_word_1, target, rec::option_word_1);
  copy_field(source, src::option_word_2, target, rec::option_word_2);
  copy_field(source, src::option_byte, target, rec::option_byte);
  copy_field(source, src::option_words_7, target, rec::option_words_7);
  put_text(target, rec::name_text, NAME_TEXT);
  put_text(target, rec::macro_dir, MACRO_DIR);
  // Replaces the C that put_text has just written, so it must come after it; drive 3 gives 0x44, a
  // D.
  target[rec::macro_dir.offset] = static_cast<unsigned char>(0x41 + drive);
  copy_field(source, src::option_words_4, target, rec::option_words_4);
  // A path that fills all 65 bytes without a zero loses its last character, which leaves room for
  // the terminator.
  copy_text(source, src::path_text, target, rec::path_text,
            /*keep_unterminated=*/false);
  put_word(target, rec::trailer_word_1.offset, 1);
  put_word(target, rec::trailer_word_2.offset, 0);
}

int convert_user_options() {
  in_file* source = open_in_file(USER_OPTIONS_CONVERSION.source_path, read_mode::binary);
  if (source == nullptr) return fail();
  unsigned char source_record[src::size];
  std::size_t got = read_block(source, source_record, sizeof source_record);
  if (got != sizeof source_record) {
    if (!read_failed(source))  // a read error is reported where it happens
      report_too_short(in_file_name(source), got, sizeof source_record);
    close_in_file(source);
    return fail();
  }
  // A current directory with no drive letter, and none given, gives the
  // macro directory none.
  int drive = drive_letter();
  // Checked before the build, which would add the value to 0x41 like a drive number.
  if (drive == NO_DRIVE_LETTER) {
    report_failure(USER_OPTIONS_CONVERSION.target_path, steps::CANNOT_CREATE,
                   reasons::NO_DRIVE_LETTER);
    close_in_file(source);
    return fail();
  }
  unsigned char target_record[rec::size];
  build_user_options(source_record, target_record, drive);

  out_file* target = create_out_file(USER_OPTIONS_CONVERSION.target_path,
                                       USER_OPTIONS_CONVERSION.backup_path);
  if (target == nullptr) {
    close_in_file(source);
    return fail();
  }
  // A short write still goes through finish_out_file, which is told of it by false.
  bool converted = finish_out_file(
      target, write_block(target, target_record, sizeof target_record) ==
                  sizeof target_record);
  close_in_file(source);
  return converted ? 1 : fail();
}

}  // namespace tessaron
