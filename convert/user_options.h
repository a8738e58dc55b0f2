// The user options: the plain edition's 366-byte record in "\QVR\LBL5.LD4"
// and the windowing edition's 221-byte record in "\QVR\EZUSEROP.LD4", and the
// conversion from one to the other.
#pragma once

#include <cstddef>

#include "convert/layout.h"

namespace tessaron {

namespace user_options_source {
inline constexpr std::size_t size = 366;
inline constexpr field options_block{169, 39};
inline constexpr field option_word_1{208, 2};
inline constexpr field option_word_2{212, 2};
inline constexpr field option_byte{274, 1};
inline constexpr field option_words_4{275, 8};
inline constexpr field path_text{283, 65};
inline constexpr field option_words_7{352, 14};
inline constexpr named_field fields[] = {
    TESSARON_FIELD(options_block, bytes),  TESSARON_FIELD(option_word_1, words),
    TESSARON_FIELD(option_word_2, words),  TESSARON_FIELD(option_byte, byte),
    TESSARON_FIELD(option_words_4, words), TESSARON_FIELD(path_text, text),
    TESSARON_FIELD(option_words_7, words)};
static_assert(layout_is_sound(fields, size));
}  // namespace user_options_source

namespace user_options_record {
inline constexpr std::size_t size = 221;
inline constexpr field options_block{0, 39};
inline constexpr field option_word_1{39, 2};
inline constexpr field option_word_2{41, 2};
inline constexpr field option_byte{43, 1};
inline constexpr field option_words_7{44, 14};
inline constexpr field name_text{58, 21};
inline constexpr field macro_dir{79, 65};
inline constexpr field option_words_4{144, 8};
inline constexpr field path_text{152, 65};
inline constexpr field trailer_word_1{217, 2};
inline constexpr field trailer_word_2{219, 2};
inline constexpr named_field fields[] = {
    TESSARON_FIELD(options_block, bytes),  TESSARON_FIELD(option_word_1, words),
    TESSARON_FIELD(option_word_2, words),  TESSARON_FIELD(option_byte, byte),
    TESSARON_FIELD(option_words_7, words), TESSARON_FIELD(name_text, text),
    TESSARON_FIELD(macro_dir, text),       TESSARON_FIELD(option_words_4, words),
    TESSARON_FIELD(path_text, text),       TESSARON_FIELD(trailer_word_1, words),
    TESSARON_FIELD(trailer_word_2, words)};
static_assert(layout_is_sound(fields, size));
}  // namespace user_options_record

// Fills |target| from |source|: the picked fields moved to their new places,
// the fixed texts and words set, the macro directory on drive |drive| (0 for
// A), and every other byte zero.
void build_user_options(
    const unsigned char (&source)[user_options_source::size],
    unsigned char (&target)[user_options_record::size], int drive);

// Converts "\QVR\LBL5.LD4" into "\QVR\EZUSEROP.LD4". 1 on success; 0 on
// failure, after printing the error message.
int convert_user_options();

}  // namespace tessaron
