/*
 * Builds the 221-byte target record from picked fields of the 366-byte source and writes it as one
 * block. convert_user_options hands run_conversion two callbacks that share the file-level drive
 * variable: has_drive_letter stores the drive there, and write_user_options passes it on to
 * build_user_options. The drive must therefore be stored before the record is written.
 */
#include "convert/user_options.h"

#include <cstring>

#include "convert/conversions.h"
#include "platform/directory.h"
#include "platform/events.h"
#include "platform/drive.h"
#include "platform/file.h"
#include "platform/messages.h"

namespace tessaron {

namespace {

namespace src = user_options_source;
namespace rec = user_options_record;

constexpr const char NAME_TEXT[] = "Unnamed";
constexpr const char MACRO_DIR[] = "C:\\QVR\\MACROS\\";
// sizeof counts the terminating zero, so a text that passes leaves its field terminated: "Unnamed"
// takes 8 of 21 bytes.
static_assert(sizeof NAME_TEXT <= rec::name_text.size);
static_assert(sizeof MACRO_DIR <= rec::macro_dir.size);

// Stores no terminator, so the field must be zero beforehand.
void put_text(unsigned char* record, field to, const char* text) {
  for (std::size_t i = 0; i < to.size && text[i] != 0; ++i)
    record[to.offset + i] = static_cast<unsigned char>(text[i]);
}

}  // namespace

void build_user_options(const unsigned char (&source)[src::size],
                        unsigned char (&target)[rec::size], int drive) {
  // Has to come first: put_text and copy_text both rely on zeros behind their texts.
  std::memset(target, 0, sizeof target);
  copy_field(source, src::options_block, target, rec::options_block);
  copy_field(source, src::option_word_1, target, rec::option_word_1);
  copy_field(source, src::option_word_2, target, rec::option_word_2);
  copy_field(source, src::option_byte, target, rec::option_byte);
  copy_field(source, src::option_words_7, target, rec::option_words_7);
  put_text(target, rec::name_text, NAME_TEXT);
  put_text(target, rec::macro_dir, MACRO_DIR);
  // Overwrites the C that put_text has just stored, so it must follow it: drive 3 gives 0x44, a D.
  target[rec::macro_dir.offset] = static_cast<unsigned char>(0x41 + drive);
  copy_field(source, src::option_words_4, target, rec::option_words_4);
  // A path filling all 65 bytes loses its last one, as target byte 216 becomes the terminator.
  copy_text(source, src::path_text, target, rec::path_text,
            /*keep_unterminated=*/false);
  put_word(target, rec::trailer_word_1.offset, 1);
  put_word(target, rec::trailer_word_2.offset, 0);
}

namespace {

// The drive the macro directory names, asked for once a conversion (the
// host may be asked only once: its answer could change).
int drive = NO_DRIVE_LETTER;

// A current directory with no drive letter, and none given, gives the
// macro directory none.
bool has_drive_letter() {
  drive = drive_letter();
  if (drive != NO_DRIVE_LETTER) return true;
  char shown[host::PATH_SIZE];
  found_path(CONVERSIONS[USER_OPTIONS].target_path, shown);
  record_failure(shown, steps::CANNOT_CREATE, reasons::NO_DRIVE_LETTER);
  return false;
}

bool write_user_options(const unsigned char* source, in_file*,
                        out_file* target) {
  unsigned char record[rec::size];
  build_user_options(
      *reinterpret_cast<const unsigned char(*)[src::size]>(source), record,
      drive);
  // A short write counts as failure.
  return write_block(target, record, sizeof record) == sizeof record;
}

}  // namespace

int convert_user_options() {
  unsigned char source_record[src::size];
  return run_conversion(USER_OPTIONS, source_record,
                        sizeof source_record, has_drive_letter,
                        write_user_options);
}

}  // namespace tessaron
