#include "inspect/inspect.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "convert/conversions.h"
#include "convert/layout.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/cp437.h"
#include "platform/diagnostic.h"
#include "platform/events.h"
#include "platform/escape.h"
#include "platform/file.h"
#include "platform/json.h"
#include "platform/messages.h"
#include "platform/output.h"
#include "probe/edition.h"

namespace tessaron::inspect {

namespace {

// The layout of the record file of |kind|: the side of the conversion whose
// source or target it is, known by its file name; nullptr for none (and for
// a version file, which is text).
const file_layout* layout_of_kind(record_kind kind) {
  for (const conversion& c : CONVERSIONS) {
    if (kind_of_name(c.source_path) == kind) return &c.source;
    if (kind_of_name(c.target_path) == kind) return &c.target;
  }
  return nullptr;
}

// The largest record that is read whole.
constexpr std::size_t largest_record() {
  std::size_t largest = 0;
  for (const conversion& c : CONVERSIONS)
    for (const file_layout* f : {&c.source, &c.target})
      for (std::size_t size : {f->header.size, f->record.size})
        if (size > largest) largest = size;
  return largest;
}
constexpr std::size_t RECORD_BUFFER_SIZE = largest_record();

const char* kind_text(field_kind kind) {
  switch (kind) {
    case field_kind::text: return "text";
    case field_kind::words: return "words";
    case field_kind::byte: return "byte";
    case field_kind::bytes: return "bytes";
  }
  return "bytes";
}

constexpr char HEX[] = "0123456789abcdef";

// The output is gathered here in small pieces, each copied inline, and goes
// to the checked standard output in large blocks.
struct staging {
  std::size_t length;
  char buffer[64 * 1024];
} stage;

void flush_stage() {
  put_output_bytes(stage.buffer, stage.length);
  stage.length = 0;
}

inline void print(const char* bytes, std::size_t size) {
  if (size > sizeof stage.buffer - stage.length) {
    flush_stage();
    if (size > sizeof stage.buffer) {
      put_output_bytes(bytes, size);
      return;
    }
  }
  std::memcpy(stage.buffer + stage.length, bytes, size);
  stage.length += size;
}
// A text known when compiling, without counting its length.
template <std::size_t N>
inline void print(const char (&text)[N]) {
  print(text, N - 1);
}
void print_text(const char* text) { print(text, std::strlen(text)); }

// A file's name as the person gave it, escaped as every printed name is
// (platform/escape.h).
void print_name(const char* name) {
  static char escaped[4 * host::LONGEST_PATH + 1];
  std::size_t length = 0;
  append_escaped(escaped, length, sizeof escaped, name);
  print(escaped, length);
}

// Room for |size| bytes (at most the stage's size) at the end of the stage,
// which commit() then counts as written.
inline char* room(std::size_t size) {
  if (size > sizeof stage.buffer - stage.length) flush_stage();
  return stage.buffer + stage.length;
}
inline void commit(std::size_t size) { stage.length += size; }

// The two hex digits of each byte value.
struct hex_pairs {
  char digits[512];
  constexpr hex_pairs() : digits() {
    const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 256; ++i) {
      digits[2 * i] = hex[i >> 4];
      digits[2 * i + 1] = hex[i & 15];
    }
  }
};
constexpr hex_pairs PAIRS;

// Bytes as a JSON string of hex digits, written straight into the stage in
// pieces that fit it.
void print_hex_json(const unsigned char* bytes, std::size_t size) {
  print("\"");
  constexpr std::size_t PIECE = 4096;
  while (size > 0) {
    std::size_t n = size < PIECE ? size : PIECE;
    char* at = room(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
      std::memcpy(at + 2 * i, PAIRS.digits + 2 * bytes[i], 2);
    }
    commit(2 * n);
    bytes += n;
    size -= n;
  }
  print("\"");
}

void sink_put(void*, const char* bytes, std::size_t size) { print(bytes, size); }
constexpr json_sink OUT{sink_put, nullptr};

void print_number(std::uint64_t value) {
  if (value < 10) {
    char digit = char('0' + value);
    print(&digit, 1);
    return;
  }
  write_json_number(OUT, value);
}

// |value| in decimal, right-aligned in |width| characters.
void print_padded(std::uint64_t value, std::size_t width) {
  char digits[24];
  const char* at = decimal(value, digits);
  std::size_t length = std::size_t(digits + sizeof digits - 1 - at);
  static const char SPACES[] = "                ";
  if (length < width) print(SPACES, width - length);
  print(at, length);
}

// Bytes as hex: "0a1b" or, |spaced|, "0a 1b".
void print_hex(const unsigned char* bytes, std::size_t size, bool spaced) {
  char piece[96];
  std::size_t length = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (length + 3 > sizeof piece) {
      print(piece, length);
      length = 0;
    }
    if (spaced && i > 0) piece[length++] = ' ';
    piece[length++] = HEX[bytes[i] >> 4];
    piece[length++] = HEX[bytes[i] & 15];
  }
  print(piece, length);
}

unsigned word_at(const unsigned char* bytes, std::size_t offset) {
  return unsigned(bytes[offset]) | unsigned(bytes[offset + 1]) << 8;
}

// The length of a text up to its zero byte, or the field's width.
std::size_t text_length(const unsigned char* bytes, std::size_t size) {
  const void* zero = std::memchr(bytes, 0, size);
  return zero == nullptr
             ? size
             : std::size_t(static_cast<const unsigned char*>(zero) - bytes);
}

// Whether a byte other than zero lies behind a text's terminator.
bool bytes_behind(const unsigned char* bytes, std::size_t size) {
  for (std::size_t i = text_length(bytes, size); i < size; ++i)
    if (bytes[i] != 0) return true;
  return false;
}

// A text's bytes inside double quotes, for the text view, as a person reads
// them: printable ASCII as it is (a backslash and a quote too, so that a
// Windows path reads as it is typed), code page 437's upper half as its
// characters (in UTF-8, or on DOS, whose console shows code page 437, as the
// bytes themselves), and each control byte (below 0x20, and DEL) as \xNN so
// that none acts on the terminal. --json gives every byte exactly.
constexpr bool TEXTS_IN_UTF8 = !host::NAMES_IN_CP437;

void print_quoted(const unsigned char* bytes, std::size_t length) {
  print("\"", 1);
  std::size_t i = 0;
  while (i < length) {
    std::size_t run = i;
    while (run < length && bytes[run] >= 0x20 && bytes[run] < 0x7F) ++run;
    if (!TEXTS_IN_UTF8)
      while (run < length && (bytes[run] >= 0x20 && bytes[run] != 0x7F)) ++run;
    if (run > i) {
      print(reinterpret_cast<const char*>(bytes + i), run - i);
      i = run;
      continue;
    }
    unsigned char c = bytes[i++];
    if (c >= 0x80) {
      unsigned char character[4];
      print(reinterpret_cast<const char*>(character),
            cp437_to_utf8(c, character));
      continue;
    }
    const char piece[4] = {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
    print(piece, 4);
  }
  print("\"", 1);
}

// Line breaks of the JSON array form; none in JSON Lines, where an object
// is one line.
bool one_line = false;
void brk(const char* indent) {
  if (one_line) return;
  print("\n", 1);
  print_text(indent);
}

// The comma between two members of an object, and the break or the space
// behind it.
void next_member(const char* indent) {
  print(",", 1);
  if (one_line) {
    print(" ", 1);
  } else {
    brk(indent);
  }
}

// A field's value: a text quoted, words as numbers (in JSON always an
// array, even of one word), a byte as a number, bytes as hex. |record| is
// the start of the record the field lies in.
void print_value(const unsigned char* record, const named_field& f, bool json) {
  const unsigned char* bytes = record + f.at.offset;
  switch (f.kind) {
    case field_kind::text: {
      std::size_t length = text_length(bytes, f.at.size);
      if (json) {
        write_json_string(OUT, bytes, length, text_encoding::cp437);
        return;
      }
      print_quoted(bytes, length);
      if (length == f.at.size) print(" (no terminator)");
      // The bytes behind the terminator, when they are not all zero.
      if (bytes_behind(bytes, f.at.size)) {
        print(" raw ");
        print_hex(bytes, f.at.size, true);
      }
      return;
    }
    case field_kind::words: {
      std::size_t count = f.at.size / 2;
      if (json) print("[", 1);
      for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) print_text(json ? ", " : " ");
        print_number(word_at(bytes, 2 * i));
      }
      if (json) print("]", 1);
      return;
    }
    case field_kind::byte:
      print_number(bytes[0]);
      return;
    case field_kind::bytes:
      if (json) {
        print_hex_json(bytes, f.at.size);
        return;
      }
      print_hex(bytes, f.at.size, true);
      return;
  }
}

// One line per field: name, offset and size in the record, value.
void print_fields_text(const unsigned char* record, const layout& l) {
  static const char SPACES[] = "                ";
  for (std::size_t i = 0; i < l.count; ++i) {
    const named_field& f = l.fields[i];
    print("  ", 2);
    std::size_t length = std::strlen(f.name);
    print(f.name, length);
    if (length < 15) print(SPACES, 15 - length);
    print(" ", 1);
    print_padded(f.at.offset, 5);
    print(" ", 1);
    print_padded(f.at.size, 4);
    print("  ", 2);
    print_value(record, f, false);
    print("\n", 1);
  }
}

// One field in JSON: {"offset": O, "size": S, "kind": K, "value": V}, and
// for a text its raw bytes, all of them, and whether it is terminated inside
// its field.
void print_field_json(const unsigned char* record, const named_field& f) {
  print("{\"offset\": ");
  print_number(f.at.offset);
  print(", \"size\": ");
  print_number(f.at.size);
  print(", \"kind\": \"");
  print_text(kind_text(f.kind));
  print("\", \"value\": ");
  print_value(record, f, true);
  if (f.kind == field_kind::text) {
    const unsigned char* bytes = record + f.at.offset;
    print(", \"raw\": ");
    print_hex_json(bytes, f.at.size);
    bool terminated = text_length(bytes, f.at.size) < f.at.size;
    print_text(terminated ? ", \"terminated\": true" : ", \"terminated\": false");
  }
  print("}", 1);
}

// {"name": FIELD, ...}
void print_fields_json(const unsigned char* record, const layout& l,
                       const char* indent) {
  print("{", 1);
  for (std::size_t i = 0; i < l.count; ++i) {
    const named_field& f = l.fields[i];
    if (i > 0) print(",", 1);
    if (one_line && i > 0) print(" ", 1);
    brk(indent);
    if (!one_line) print("  ", 2);
    print("\"", 1);
    print_text(f.name);
    print("\": ", 3);
    print_field_json(record, f);
  }
  brk(indent);
  print("}", 1);
}

// A range of bytes that no field covers, in JSON: its offset, its size and
// its bytes, which start at |bytes|, as hex.
void print_range_json(const unsigned char* bytes, std::uint64_t offset,
                      std::size_t size) {
  print("{\"offset\": ");
  print_number(offset);
  print(", \"size\": ");
  print_number(size);
  print(", \"value\": ");
  print_hex_json(bytes, size);
  print("}", 1);
}

// [RANGE, ...]: the ranges of the record that the conversion does not read,
// in order, so that they and the fields tile the record.
void print_unread_json(const unsigned char* record, const layout& l) {
  print("[", 1);
  std::size_t at = 0;
  bool any = false;
  for (std::size_t i = 0; i <= l.count; ++i) {
    std::size_t next = i < l.count ? l.fields[i].at.offset : l.size;
    if (next > at) {
      if (any) print(", ", 2);
      print_range_json(record + at, at, next - at);
      any = true;
    }
    if (i < l.count) at = l.fields[i].at.end();
  }
  print("]", 1);
}

// What is being shown, and where its bytes come from. A file's size is
// known before it is read; a pipe's only at its end, so a pipe is shown as
// it is read, in bounded memory, and its size said last.
struct shown_file {
  const char* path;
  record_kind kind;
  const file_layout* layout;
  output_form form;
  bool json;
  bool comma;  // another file's JSON object stands before this one
  in_file* file;
  bool sized;  // the size was known before anything was shown
  std::uint64_t size;
};

// Reads exactly |size| bytes of a file whose size is known. False, the
// failure kept (last_failure), when they did not come.
bool take(shown_file& f, unsigned char* buffer, std::size_t size) {
  if (read_block(f.file, buffer, size) == size) return true;
  // A read error has been kept by the stream.
  if (!read_failed(f.file))
    record_failure(f.path, steps::CANNOT_READ, reasons::ENDED_EARLY);
  return false;
}

// Reads the first |size| bytes, which a file of the kind cannot do without:
// false, the failure kept, when they are not there.
bool take_first(shown_file& f, unsigned char* buffer, std::size_t size) {
  if (f.sized) return take(f, buffer, size);
  std::size_t got = read_block(f.file, buffer, size);
  if (read_failed(f.file)) return false;
  if (got == size) return true;
  record_failure(f.path, steps::TOO_SHORT, too_short(got, size));
  return false;
}

// The failure kept last, without the file's name in front of it, since the
// JSON object names the file.
const char* failure_text(const char* path) {
  const char* failure = last_failure();
  std::size_t n = std::strlen(path);
  if (std::strncmp(failure, path, n) == 0 && failure[n] == ':' &&
      failure[n + 1] == ' ')
    return failure + n + 2;
  return failure;
}

// The opening of a JSON object of the file: its format and name, and in
// JSON Lines the part of the file that the line holds.
void print_object_start(const shown_file& f, const char* part) {
  print("{\"format\": 3, ");
  write_json_name(OUT, "file", f.path);
  if (f.form == output_form::json_lines) {
    print(", \"part\": \"");
    print_text(part);
    print("\"", 1);
  }
}

// The opening of a file's JSON object (or of its first line), up to its
// kind.
void print_opening_json(const shown_file& f, const char* part) {
  if (f.comma) print(",\n");
  print_object_start(f, part);
  print(", \"as\": ");
  if (f.kind != record_kind::unknown) {
    print("\"", 1);
    print_text(kind_name(f.kind));
    print("\"", 1);
  } else {
    print("null");
  }
}

// {"code": CODE, "message": TEXT, "file": FILE}: the error object that both
// programs give, here of |file|.
void print_error_object(const char* code, const char* message,
                        const char* file) {
  print("{\"code\": \"");
  print_text(code);
  print("\", \"message\": ");
  write_json_string(OUT, message, text_encoding::utf8);
  print(", ", 2);
  write_json_name(OUT, "file", file);
  print("}", 1);
}

// "error": ERROR: the failure kept last, and the end of the object.
void print_error_member(const shown_file& f) {
  print("\"error\": ");
  print_error_object(last_failure_code(), failure_text(f.path), f.path);
  print("}", 1);
}

// The end of a file's JSON object when it failed: the failure as its last
// key. In JSON Lines the failure is a line of its own.
void print_error_json(const shown_file& f) {
  if (f.form == output_form::json_lines) {
    print("\n", 1);
    print_object_start(f, "error");
    print(", ", 2);
  } else {
    print(",\n ", 3);
  }
  print_error_member(f);
}

// Ends a line of JSON Lines.
void end_line(const shown_file& f) {
  if (f.form == output_form::json_lines) print("\n", 1);
}

// The file's first line (or the opening of its JSON object), once it is
// known that the file can be shown. A pipe's size is not known yet: the
// text view and the JSON array say it at the end (show_size_at_end), JSON
// Lines as null.
void print_head(const shown_file& f, const char* part) {
  if (f.json) {
    print_opening_json(f, part);
    if (f.sized) {
      print(", \"size\": ");
      print_number(f.size);
    } else if (f.form == output_form::json_lines ||
               f.kind == record_kind::version_file) {
      // A version file is read only as far as its third line.
      print(", \"size\": null");
    }
    return;
  }
  print_name(f.path);
  print(": ");
  print_text(kind_name(f.kind));
  if (f.sized) {
    print(", ");
    print_number(f.size);
    print(" bytes");
  }
  print("\n", 1);
}

// The size of a pipe, once it has been read to its end: the text view's
// last line "FILE: N bytes"; in JSON "size" (and a start list's
// "entry_count") as the last members before "error".
void print_size_at_end(const shown_file& f, std::uint64_t size,
                       const std::uint64_t* entries) {
  if (f.sized) return;
  if (!f.json) {
    print_name(f.path);
    print(": ");
    print_number(size);
    print(" bytes\n");
    return;
  }
  next_member(" ");
  print("\"size\": ");
  print_number(size);
  if (entries != nullptr) {
    print(", \"entry_count\": ");
    print_number(*entries);
  }
}

// The end of a file's JSON object that was shown whole.
void print_no_error(const shown_file& f) {
  next_member(" ");
  print("\"error\": null}");
  end_line(f);
}

// Reads what is left of a stream to its end, counting it; false on a read
// error (kept by the stream).
bool count_rest(shown_file& f, std::uint64_t& count) {
  unsigned char piece[4096];
  std::size_t got;
  while ((got = read_block(f.file, piece, sizeof piece)) > 0) count += got;
  return !read_failed(f.file);
}

// The failure of a file of |kind| whose size turned out to be |size|.
void report_wrong_size(const shown_file& f, std::uint64_t size);

// A file of one record, and the bytes behind it, if its kind allows any.
// From a pipe, a record that must stand alone is read to its end before
// anything is shown, so that it is shown as a file of that size is; the
// bytes behind a user-options source's record are shown as they come. 0
// when it was shown whole; when a read failed, 1 if nothing was shown yet
// and -1 if something was (its JSON object then ends with the error).
int show_one_record(shown_file& f) {
  const layout& l = f.layout->record;
  unsigned char record[RECORD_BUFFER_SIZE];
  if (!take_first(f, record, l.size)) return 1;
  if (!f.sized && f.layout->exact) {
    std::uint64_t total = l.size;
    if (!count_rest(f, total)) return 1;
    if (total != l.size) {
      report_wrong_size(f, total);
      return 1;
    }
    f.sized = true;
    f.size = total;
  }
  print_head(f, "record");
  if (!f.json) {
    print_fields_text(record, l);
    std::uint64_t behind = f.size - l.size;
    if (!f.sized) {
      behind = 0;
      if (!count_rest(f, behind)) return -1;
    }
    if (behind > 0) {
      print("  ");
      print_number(behind);
      print(" bytes behind the record, from offset ");
      print_number(l.size);
      print(", are not read by the conversion\n");
    }
    print_size_at_end(f, l.size + behind, nullptr);
    return 0;
  }
  next_member(" ");
  print("\"fields\": ");
  print_fields_json(record, l, " ");
  next_member(" ");
  print("\"unread\": ");
  print_unread_json(record, l);
  next_member(" ");
  print("\"trailing\": ");
  // The bytes behind the record, as hex, a piece at a time: as many as the
  // file's size says, or a pipe's to its end, their size behind them.
  std::uint64_t behind = f.sized ? f.size - l.size : 0;
  bool failed = false;
  if (f.sized && behind > 0) {
    print("{\"offset\": ");
    print_number(l.size);
    print(", \"size\": ");
    print_number(behind);
    print(", \"value\": \"");
    for (std::uint64_t left = behind; left > 0;) {
      std::size_t piece = left < sizeof record ? std::size_t(left)
                                               : sizeof record;
      if (!take(f, record, piece)) {
        failed = true;
        break;
      }
      print_hex(record, piece, false);
      left -= piece;
    }
    print("\"}");
  } else if (!f.sized) {
    std::size_t n;
    while ((n = read_block(f.file, record, sizeof record)) > 0) {
      if (behind == 0) {
        print("{\"offset\": ");
        print_number(l.size);
        print(", \"value\": \"");
      }
      print_hex(record, n, false);
      behind += n;
    }
    failed = read_failed(f.file);
    if (behind > 0) {
      print("\", \"size\": ");
      print_number(behind);
      print("}", 1);
    }
  }
  if (behind == 0) print("null");
  if (failed) {
    if (f.form == output_form::json_lines) print("}", 1);
    print_error_json(f);
    end_line(f);
    return -1;
  }
  print_size_at_end(f, l.size + behind, nullptr);
  print_no_error(f);
  return 0;
}

// One entry of a start list in JSON: its place, its fields and its unread
// ranges; in JSON Lines a line of its own that names its file.
void print_entry_json(const shown_file& f, const unsigned char* record,
                      const layout& entry, std::uint64_t index,
                      std::uint64_t offset) {
  if (f.form == output_form::json_lines) {
    print_object_start(f, "entry");
    print(", \"index\": ");
    print_number(index);
    print(", \"offset\": ");
  } else {
    print_text(index == 1 ? "\n  {\"offset\": " : ",\n  {\"offset\": ");
  }
  print_number(offset);
  print(", \"size\": ");
  print_number(entry.size);
  next_member("   ");
  print("\"fields\": ");
  print_fields_json(record, entry, "   ");
  next_member("   ");
  print("\"unread\": ");
  print_unread_json(record, entry);
  print("}", 1);
  end_line(f);
}

// A start list whose read failed after |shown| entries: in JSON its open
// array closed and the error as its object's last member, in JSON Lines an
// error line; the text view stops after its last whole line.
void fail_among_entries(const shown_file& f, std::uint64_t shown,
                        bool in_array) {
  if (f.form == output_form::json_lines) {
    print_object_start(f, "error");
    print(", ", 2);
    print_error_member(f);
    end_line(f);
  } else if (f.json) {
    if (in_array) print_text(shown > 0 ? "\n ]" : "]");
    print_error_json(f);
  }
}

// A file of a header and entries, and a trailing piece that is no entry.
// Entries are read and shown one at a time, so that memory does not grow
// with the file; a pipe's are read until it ends, and a start list whose
// size then turns out wrong ends with the error behind the entries shown.
// The result as show_one_record's.
int show_entries(shown_file& f) {
  const layout& header = f.layout->header;
  const layout& entry = f.layout->record;
  const bool lines = f.form == output_form::json_lines;
  unsigned char record[RECORD_BUFFER_SIZE];
  if (!take_first(f, record, header.size)) return 1;
  std::uint64_t body = f.size - header.size;
  std::uint64_t entries = f.sized ? body / entry.size : 0;
  std::uint64_t trailing = f.sized ? body % entry.size : 0;

  print_head(f, "header");
  if (f.json) {
    if (f.sized) {
      print(", \"entry_count\": ");
      print_number(entries);
    } else if (lines) {
      print(", \"entry_count\": null");
    }
    next_member(" ");
    print("\"header\": ");
    print_field_json(record, header.fields[0]);
    if (lines) {
      print("}\n", 2);
    } else {
      print(",\n \"entries\": [");
    }
  } else {
    print("header at 0, ");
    print_number(header.size);
    print(" bytes\n");
    print_fields_text(record, header);
  }
  std::uint64_t offset = header.size;
  std::uint64_t index = 0;
  for (;; offset += entry.size) {
    if (f.sized) {
      if (index == entries) break;
      if (!take(f, record, entry.size)) {
        fail_among_entries(f, index, true);
        return -1;
      }
    } else {
      std::size_t got = read_block(f.file, record, entry.size);
      if (read_failed(f.file)) {
        fail_among_entries(f, index, true);
        return -1;
      }
      if (got < entry.size) {
        trailing = got;  // in |record| already
        break;
      }
    }
    ++index;
    if (f.json) {
      print_entry_json(f, record, entry, index, offset);
      continue;
    }
    print("entry ");
    print_number(index);
    print(" at ");
    print_number(offset);
    print(", ");
    print_number(entry.size);
    print(" bytes\n");
    print_fields_text(record, entry);
  }
  if (f.json && !lines) print_text(index > 0 ? "\n ]" : "]");
  if (!f.sized && trailing > 0 && f.layout->exact) {
    report_wrong_size(f, offset + trailing);
    fail_among_entries(f, index, false);
    return -1;
  }
  if (trailing > 0) {
    if (f.sized && !take(f, record, std::size_t(trailing))) {
      fail_among_entries(f, index, false);
      return -1;
    }
    if (lines) {
      print_object_start(f, "trailing");
      print(", \"offset\": ");
      print_number(offset);
      print(", \"size\": ");
      print_number(trailing);
      print(", \"value\": ");
      print_hex_json(record, std::size_t(trailing));
      print("}\n", 2);
    } else if (f.json) {
      print(",\n \"trailing\": ");
      print_range_json(record, offset, std::size_t(trailing));
    } else {
      print("trailing piece at ");
      print_number(offset);
      print(", ");
      print_number(trailing);
      print(" bytes: no entry, the conversion drops it\n  ");
      print_hex(record, std::size_t(trailing), true);
      print("\n");
    }
  } else if (f.json && !lines) {
    print(",\n \"trailing\": null");
  }
  if (lines) return 0;
  print_size_at_end(f, offset + trailing, &index);
  if (f.json) print_no_error(f);
  return 0;
}

// A version file: the three lines as the probe's reader reads them (in DOS
// text mode, each up to its line feed or 511 characters), and the edition
// code it takes from them, with the edition the report names for it.
int show_version_file(shown_file& f, version_role role) {
  static char lines[3][VERSION_LINE_SIZE];
  int count = 0;
  forget_failure();
  int code = read_edition_lines(f.file, lines, 3, count);
  if (read_failed(f.file)) return 1;
  // Why the code is 0, when it is.
  const char* cause_code = code == EDITION_UNREADABLE ? last_failure_code() : "";
  char cause[DIAGNOSTIC_LINE_SIZE];
  std::strcpy(cause, code == EDITION_UNREADABLE ? failure_text(f.path) : "");
  // The reason alone, behind "no edition code: ".
  const char* reason = std::strchr(cause, ':');
  reason = reason != nullptr ? reason + 2 : cause;
  const char* edition =
      role == version_role::none ? nullptr
                                 : edition_name(code, role == version_role::primary);
  const char* role_name = role == version_role::primary     ? "primary"
                          : role == version_role::secondary ? "secondary"
                                                            : nullptr;
  print_head(f, "record");
  if (!f.json) {
    for (int i = 0; i < count; ++i) {
      const char* line = lines[i];
      std::size_t length = std::strlen(line);
      bool ended = length > 0 && line[length - 1] == '\n';
      print("  line ");
      print_number(std::uint64_t(i + 1));
      print("  ", 2);
      print_quoted(reinterpret_cast<const unsigned char*>(line),
                   ended ? length - 1 : length);
      if (!ended) print(" (no line end)");
      print("\n", 1);
    }
    print("  edition code ");
    print_number(std::uint64_t(code));
    if (role_name != nullptr) {
      print(" (");
      print_text(role_name);
      print(")");
    }
    if (code == EDITION_UNREADABLE) {
      print(": ");
      print_text(reason);
    } else if (code == EDITION_ABSENT) {
      print(": read as a missing file");
    } else if (edition != nullptr) {
      print(": ");
      print_text(edition);
    }
    print("\n", 1);
    return 0;
  }
  print(", \"role\": ");
  if (role_name != nullptr) {
    print("\"", 1);
    print_text(role_name);
    print("\"", 1);
  } else {
    print("null");
  }
  next_member(" ");
  print("\"lines\": [");
  for (int i = 0; i < count; ++i) {
    const unsigned char* line =
        reinterpret_cast<const unsigned char*>(lines[i]);
    std::size_t length = std::strlen(lines[i]);
    bool ended = length > 0 && line[length - 1] == '\n';
    if (i > 0) print(", ", 2);
    print("{\"text\": ");
    write_json_string(OUT, line, ended ? length - 1 : length,
                      text_encoding::cp437);
    print(", \"raw\": ");
    print_hex_json(line, length);
    print_text(ended ? ", \"line_end\": true}" : ", \"line_end\": false}");
  }
  print("]", 1);
  next_member(" ");
  print("\"code\": ");
  print_number(std::uint64_t(code));
  print(", \"edition\": ");
  if (edition != nullptr) {
    write_json_string(OUT, edition, text_encoding::cp437);
  } else {
    print("null");
  }
  print(", \"error\": ");
  if (code == EDITION_UNREADABLE) {
    print_error_object(cause_code, reason, f.path);
  } else {
    print("null");
  }
  print("}", 1);
  end_line(f);
  return 0;
}

void report_wrong_size(const shown_file& f, std::uint64_t size) {
  // The event keeps the reason's address: it outlives the call.
  static char why[160];
  char digits[24];
  std::size_t length = 0;
  for (const char* part : {decimal(size, digits),
                           " bytes; ", f.layout->size_rule})
    for (; *part != 0 && length + 1 < sizeof why; ++part) why[length++] = *part;
  why[length] = 0;
  record_failure(f.path, steps::WRONG_SIZE, why);
}

// Whether the file's size fits its kind; if not, the failure is kept.
bool size_fits(const shown_file& f) {
  const file_layout& l = *f.layout;
  if (f.size < l.minimum_size()) {
    record_failure(f.path, steps::TOO_SHORT,
                   too_short(f.size, l.minimum_size()));
    return false;
  }
  if (!l.exact) return true;
  std::uint64_t body = f.size - l.header.size;
  if (l.repeated ? body % l.record.size == 0 : body == l.record.size)
    return true;
  report_wrong_size(f, f.size);
  return false;
}

// The JSON objects written so far, failed files' included; once a write to
// standard output has failed, nothing more is tried.
std::uint64_t objects = 0;
bool output_lost = false;

// Writes what is buffered for standard output; on a failure says so, once.
bool output_went_out() {
  flush_stage();
  int error = 0;
  if (flush_checked_output(error)) return true;
  if (!output_lost) {
    output_lost = true;
    record_failure(STANDARD_OUTPUT, steps::CANNOT_WRITE, error);
    print_error(last_failure());
  }
  return false;
}

// Reads and shows the file: 0 when it was shown whole, 1 when nothing of it
// could be shown, -1 when a read failed after a part of it was shown (which
// ends with a whole line, or in JSON with the error as its object's last
// member).
int show(shown_file& f) {
  std::uint64_t size = 0;
  bool sized = false;
  bool version = f.kind == record_kind::version_file;
  f.file = open_named_file(f.path, size, sized,
                           version ? read_mode::text : read_mode::binary);
  if (f.file == nullptr) return 1;
  f.size = size;
  f.sized = sized;
  int result = 1;
  if (f.kind == record_kind::unknown) {
    record_failure(f.path, steps::CANNOT_TELL_KIND, reasons::NAME_THE_KIND);
  } else if (version) {
    result = show_version_file(f, role_of_name(f.path));
  } else if (!sized || size_fits(f)) {
    result = f.layout->repeated ? show_entries(f) : show_one_record(f);
  }
  close_in_file(f.file);
  return result;
}

}  // namespace

int inspect_file(const char* path, record_kind kind, output_form form,
                 bool first) {
  if (output_lost) return 1;
  flush_output();  // what the caller wrote before
  bool was_verbose = verbose();
  set_verbose(false);  // each failure is said below, after the output
  forget_failure();
  shown_file f{};
  f.path = path;
  f.kind = kind;
  f.layout = layout_of_kind(kind);
  f.form = form;
  f.json = form != output_form::text;
  one_line = form == output_form::json_lines;
  f.comma = form == output_form::json && (!first || objects > 0);
  int result = show(f);
  if (result == 1 && f.json) {
    // Nothing of the file was shown: an object of the failure alone.
    print_opening_json(f, "error");
    print_text(one_line ? ", " : ",\n ");
    print_error_member(f);
    end_line(f);
  }
  if (f.json) ++objects;
  bool written = output_went_out();
  set_verbose(was_verbose);
  if (result != 0 && !output_lost) print_error(last_failure());
  return result == 0 && written ? 0 : 1;
}

}  // namespace tessaron::inspect
