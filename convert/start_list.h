// The start list: the plain edition's "\QVR\STRTLIST.LD4" (a 5-byte header,
// then 107-byte entries) and the windowing edition's "\QVR\EZSTRTLT.LD4"
// (the same header, then 245-byte entries), and the conversion between them.
#pragma once

#include <cstddef>

#include "convert/layout.h"

namespace tessaron {

struct in_file;
struct out_file;

namespace start_list_header {
inline constexpr std::size_t size = 5;
inline constexpr field header{0, 5};
inline constexpr named_field fields[] = {TESSARON_FIELD(header, bytes)};
static_assert(layout_is_sound(fields, size));
}  // namespace start_list_header

namespace start_entry_source {
inline constexpr std::size_t size = 107;
inline constexpr field entry_text{0, 31};
inline constexpr field code_a{31, 3};
inline constexpr field code_b{34, 3};
inline constexpr field entry_byte{37, 1};
inline constexpr field path_field{38, 65};
inline constexpr field tail_text{103, 4};
inline constexpr named_field fields[] = {
    TESSARON_FIELD(entry_text, text), TESSARON_FIELD(code_a, text),
    TESSARON_FIELD(code_b, text),     TESSARON_FIELD(entry_byte, byte),
    TESSARON_FIELD(path_field, text), TESSARON_FIELD(tail_text, text)};
static_assert(layout_is_sound(fields, size));
}  // namespace start_entry_source

namespace start_entry_record {
inline constexpr std::size_t size = 245;
inline constexpr field entry_text{0, 31};
inline constexpr field code_a{31, 3};
inline constexpr field code_b{34, 3};
inline constexpr field entry_byte{37, 1};
inline constexpr field path_field{38, 65};
inline constexpr field tail_text{103, 4};
inline constexpr field extra_text{107, 128};
inline constexpr field entry_word{235, 2};
inline constexpr field window_box{237, 8};
inline constexpr named_field fields[] = {
    TESSARON_FIELD(entry_text, text), TESSARON_FIELD(code_a, text),
    TESSARON_FIELD(code_b, text),     TESSARON_FIELD(entry_byte, byte),
    TESSARON_FIELD(path_field, text), TESSARON_FIELD(tail_text, text),
    TESSARON_FIELD(extra_text, text), TESSARON_FIELD(entry_word, words),
    TESSARON_FIELD(window_box, words)};
static_assert(layout_is_sound(fields, size));
}  // namespace start_entry_record

// Builds one windowing entry from one plain entry: the texts and the byte at
// their offsets, the added fields with their fixed values, all else zero.
void convert_start_record(
    const unsigned char (&source_entry)[start_entry_source::size],
    unsigned char (&target_entry)[start_entry_record::size]);

// The same entry built another way: the plain entry's bytes moved whole,
// each text then cleared behind its terminator (what the DOS build uses,
// convert/layout.h's TEXTS_CLEARED_IN_PLACE).
void convert_start_record_in_place(
    const unsigned char (&source_entry)[start_entry_source::size],
    unsigned char (&target_entry)[start_entry_record::size]);

// Converts every whole entry from |source| into |target|, in order. 1 when
// the source is used up; 0 when a write fails or the source cannot be read.
int copy_start_records(in_file* source, out_file* target);

// Converts "\QVR\STRTLIST.LD4" into "\QVR\EZSTRTLT.LD4". 1 on success; 0 on
// failure, after printing the error message.
int convert_start_list();

}  // namespace tessaron
