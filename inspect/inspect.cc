#include "inspect/inspect.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "convert/conversions.h"
#include "convert/layout.h"
#include "platform/console.h"
#include "platform/diagnostic.h"
#include "platform/escape.h"
#include "platform/file.h"
#include "platform/messages.h"
#include "platform/output.h"

namespace tessaron::inspect {

namespace {

// The layout of the record file of |kind|: the side of the conversion whose
// source or target it is, known by its file name; nullptr for none.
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

void print(const char* text) { put_output(text); }

// A file's name as the person gave it, escaped as every printed name is
// (platform/escape.h).
void print_name(const char* name) {
  static char escaped[4 * host::LONGEST_PATH + 1];
  std::size_t length = 0;
  append_escaped(escaped, length, sizeof escaped, name);
  print(escaped);
}

void print_number(std::uint64_t value) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%llu", (unsigned long long)value);
  print(digits);
}

void print_hex(const unsigned char* bytes, std::size_t size, bool spaced) {
  static const char HEX[] = "0123456789abcdef";
  for (std::size_t i = 0; i < size; ++i) {
    char pair[4] = {HEX[bytes[i] >> 4], HEX[bytes[i] & 15], 0, 0};
    if (spaced && i + 1 < size) pair[2] = ' ';
    print(pair);
  }
}

unsigned word_at(const unsigned char* bytes, std::size_t offset) {
  return unsigned(bytes[offset]) | unsigned(bytes[offset + 1]) << 8;
}

// The length of a text up to its zero byte, or the field's width.
std::size_t text_length(const unsigned char* bytes, std::size_t size) {
  std::size_t n = 0;
  while (n < size && bytes[n] != 0) ++n;
  return n;
}

// A text's bytes inside double quotes: printable ASCII as it is, a quote
// and a backslash escaped, every other byte as \xNN (text) or \u00NN (JSON,
// so that a reader gets the byte back as the code point of that value).
void print_quoted(const unsigned char* bytes, std::size_t length, bool json) {
  static const char HEX[] = "0123456789abcdef";
  print("\"");
  char piece[8];
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = bytes[i];
    if (c == '"' || c == '\\') {
      piece[0] = '\\';
      piece[1] = char(c);
      piece[2] = 0;
    } else if (c >= 0x20 && c < 0x7F) {
      piece[0] = char(c);
      piece[1] = 0;
    } else if (json) {
      std::snprintf(piece, sizeof piece, "\\u00%c%c", HEX[c >> 4], HEX[c & 15]);
    } else {
      std::snprintf(piece, sizeof piece, "\\x%c%c", HEX[c >> 4], HEX[c & 15]);
    }
    print(piece);
  }
  print("\"");
}

// A field's value: a text quoted, words as numbers (in JSON always an
// array, even of one word), a byte as a number, bytes as hex. |record| is the start of the record the field lies in.
void print_value(const unsigned char* record, const named_field& f, bool json) {
  const unsigned char* bytes = record + f.at.offset;
  switch (f.kind) {
    case field_kind::text: {
      std::size_t length = text_length(bytes, f.at.size);
      print_quoted(bytes, length, json);
      if (length == f.at.size) print(json ? "" : " (no terminator)");
      return;
    }
    case field_kind::words: {
      std::size_t count = f.at.size / 2;
      if (json) print("[");
      for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) print(json ? ", " : " ");
        print_number(word_at(bytes, 2 * i));
      }
      if (json) print("]");
      return;
    }
    case field_kind::byte:
      print_number(bytes[0]);
      return;
    case field_kind::bytes:
      if (json) print("\"");
      print_hex(bytes, f.at.size, !json);
      if (json) print("\"");
      return;
  }
}

// One line per field: name, offset and size in the record, value.
void print_fields_text(const unsigned char* record, const layout& l) {
  for (std::size_t i = 0; i < l.count; ++i) {
    const named_field& f = l.fields[i];
    char line[64];
    std::snprintf(line, sizeof line, "  %-15s %5zu %4zu  ", f.name,
                  f.at.offset, f.at.size);
    print(line);
    print_value(record, f, false);
    print("\n");
  }
}

// One field in JSON: {"offset": O, "size": S, "kind": K, "value": V}, and
// for a text whether it is terminated inside its field.
void print_field_json(const unsigned char* record, const named_field& f) {
  print("{\"offset\": ");
  print_number(f.at.offset);
  print(", \"size\": ");
  print_number(f.at.size);
  print(", \"kind\": \"");
  print(kind_text(f.kind));
  print("\", \"value\": ");
  print_value(record, f, true);
  if (f.kind == field_kind::text) {
    bool terminated = text_length(record + f.at.offset, f.at.size) < f.at.size;
    print(terminated ? ", \"terminated\": true" : ", \"terminated\": false");
  }
  print("}");
}

// {"name": FIELD, ...}
void print_fields_json(const unsigned char* record, const layout& l,
                       const char* indent) {
  print("{");
  for (std::size_t i = 0; i < l.count; ++i) {
    const named_field& f = l.fields[i];
    print(i == 0 ? "\n" : ",\n");
    print(indent);
    print("  \"");
    print(f.name);
    print("\": ");
    print_field_json(record, f);
  }
  print("\n");
  print(indent);
  print("}");
}

// A range of bytes that no field covers, in JSON: its offset, its size and
// its bytes, which start at |bytes|, as hex.
void print_range_json(const unsigned char* bytes, std::uint64_t offset,
                      std::size_t size) {
  print("{\"offset\": ");
  print_number(offset);
  print(", \"size\": ");
  print_number(size);
  print(", \"value\": \"");
  print_hex(bytes, size, false);
  print("\"}");
}

// [RANGE, ...]: the ranges of the record that the conversion does not read,
// in order, so that they and the fields tile the record.
void print_unread_json(const unsigned char* record, const layout& l) {
  print("[");
  std::size_t at = 0;
  bool any = false;
  for (std::size_t i = 0; i <= l.count; ++i) {
    std::size_t next = i < l.count ? l.fields[i].at.offset : l.size;
    if (next > at) {
      print(any ? ", " : "");
      print_range_json(record + at, at, next - at);
      any = true;
    }
    if (i < l.count) at = l.fields[i].at.end();
  }
  print("]");
}

// What is being shown, and where its bytes come from: the stream, or the
// spool when the file is a pipe, read whole first so that its size is known.
struct shown_file {
  const char* path;
  record_kind kind;
  const file_layout* layout;
  bool json;
  bool comma;  // another file's JSON object stands before this one
  in_file* file;
  bool spooled;
  std::uint64_t size;
  std::uint64_t position;  // in the spool
};

constexpr std::size_t SPOOL_SIZE = std::size_t(16) << 20;
static_assert(SPOOL_SIZE >= RECORD_BUFFER_SIZE);
static_assert(SPOOL_SIZE == std::size_t(16) << 20 &&
                  table_checks::mentions(reasons::PIPE_TOO_LONG, 16),
              "the message says how much a pipe may hold");
unsigned char spool[SPOOL_SIZE];

// Reads exactly |size| bytes. False, the failure kept (last_failure), when
// they did not come.
bool take(shown_file& f, unsigned char* buffer, std::size_t size) {
  if (f.spooled) {
    if (f.size - f.position < size) {
      report_failure(f.path, steps::CANNOT_READ, reasons::ENDED_EARLY);
      return false;
    }
    std::memcpy(buffer, spool + f.position, size);
    f.position += size;
    return true;
  }
  if (read_block(f.file, buffer, size) == size) return true;
  // A read error has been kept by the stream.
  if (!read_failed(f.file))
    report_failure(f.path, steps::CANNOT_READ, reasons::ENDED_EARLY);
  return false;
}

// Reads a pipe whole into the spool.
bool read_into_spool(shown_file& f) {
  std::size_t got = read_block(f.file, spool, sizeof spool);
  if (read_failed(f.file)) return false;
  unsigned char more;
  if (got == sizeof spool && read_block(f.file, &more, 1) != 0) {
    report_failure(f.path, steps::CANNOT_READ, reasons::PIPE_TOO_LONG);
    return false;
  }
  if (read_failed(f.file)) return false;
  f.spooled = true;
  f.size = got;
  f.position = 0;
  return true;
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

void print_string_json(const char* text) {
  print_quoted(reinterpret_cast<const unsigned char*>(text), std::strlen(text),
               true);
}

// The opening of a file's JSON object, up to its kind.
void print_opening_json(const shown_file& f) {
  if (f.comma) print(",\n");
  print("{\"format\": 1, \"file\": ");
  print_string_json(f.path);
  print(", \"as\": ");
  if (f.layout != nullptr) {
    print("\"");
    print(kind_name(f.kind));
    print("\"");
  } else {
    print("null");
  }
}

// The end of a file's JSON object when it failed: the failure as its last
// key.
void print_error_json(const shown_file& f) {
  print(",\n \"error\": ");
  print_string_json(failure_text(f.path));
  print("}");
}

// The file's first line (or the opening of its JSON object), once it is
// known that the file can be shown.
void print_head(const shown_file& f) {
  if (f.json) {
    print_opening_json(f);
    print(", \"size\": ");
    print_number(f.size);
    return;
  }
  print_name(f.path);
  print(": ");
  print(kind_name(f.kind));
  print(", ");
  print_number(f.size);
  print(" bytes\n");
}

// A file of one record, and the bytes behind it, if its kind allows any.
// 0 when it was shown whole; when a read failed, 1 if nothing was shown yet
// and -1 if something was (its JSON object then ends with the error).
int show_one_record(shown_file& f) {
  const layout& l = f.layout->record;
  unsigned char record[RECORD_BUFFER_SIZE];
  if (!take(f, record, l.size)) return 1;
  print_head(f);
  std::uint64_t behind = f.size - l.size;
  if (!f.json) {
    print_fields_text(record, l);
    if (behind > 0) {
      print("  ");
      print_number(behind);
      print(" bytes behind the record, from offset ");
      print_number(l.size);
      print(", are not read by the conversion\n");
    }
    return 0;
  }
  print(",\n \"fields\": ");
  print_fields_json(record, l, " ");
  print(",\n \"unread\": ");
  print_unread_json(record, l);
  if (behind == 0) {
    print(",\n \"trailing\": null}");
    return 0;
  }
  // The bytes behind the record, as hex, a piece at a time.
  print(",\n \"trailing\": {\"offset\": ");
  print_number(l.size);
  print(", \"size\": ");
  print_number(behind);
  print(", \"value\": \"");
  while (behind > 0) {
    std::size_t piece = behind < sizeof record ? std::size_t(behind)
                                               : sizeof record;
    if (!take(f, record, piece)) {
      print("\"}");
      print_error_json(f);
      return -1;
    }
    print_hex(record, piece, false);
    behind -= piece;
  }
  print("\"}}");
  return 0;
}

// A file of a header and entries, and a trailing piece that is no entry.
// Entries are read and shown one at a time, so that memory does not grow
// with the file. The result as show_one_record's.
int show_entries(shown_file& f) {
  const layout& header = f.layout->header;
  const layout& entry = f.layout->record;
  unsigned char record[RECORD_BUFFER_SIZE];
  if (!take(f, record, header.size)) return 1;
  std::uint64_t body = f.size - header.size;
  std::uint64_t entries = body / entry.size;
  std::uint64_t trailing = body % entry.size;

  print_head(f);
  if (f.json) {
    print(", \"entry_count\": ");
    print_number(entries);
    print(",\n \"header\": ");
    print_field_json(record, header.fields[0]);
    print(",\n \"entries\": [");
  } else {
    print("header at 0, ");
    print_number(header.size);
    print(" bytes\n");
    print_fields_text(record, header);
  }
  std::uint64_t offset = header.size;
  for (std::uint64_t i = 0; i < entries; ++i, offset += entry.size) {
    if (!take(f, record, entry.size)) {
      if (f.json) {
        print(i > 0 ? "\n ]" : "]");
        print_error_json(f);
      }
      return -1;
    }
    if (f.json) {
      print(i == 0 ? "\n  {\"offset\": " : ",\n  {\"offset\": ");
      print_number(offset);
      print(", \"size\": ");
      print_number(entry.size);
      print(",\n   \"fields\": ");
      print_fields_json(record, entry, "   ");
      print(",\n   \"unread\": ");
      print_unread_json(record, entry);
      print("}");
      continue;
    }
    print("entry ");
    print_number(i + 1);
    print(" at ");
    print_number(offset);
    print(", ");
    print_number(entry.size);
    print(" bytes\n");
    print_fields_text(record, entry);
  }
  if (f.json) print(entries > 0 ? "\n ]" : "]");
  if (trailing > 0) {
    if (!take(f, record, std::size_t(trailing))) {
      if (f.json) print_error_json(f);
      return -1;
    }
    if (f.json) {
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
  } else if (f.json) {
    print(",\n \"trailing\": null");
  }
  if (f.json) print("}");
  return 0;
}

// Whether the file's size fits its kind; if not, the failure is kept.
bool size_fits(const shown_file& f) {
  const file_layout& l = *f.layout;
  if (f.size < l.minimum_size()) {
    report_too_short(f.path, f.size, l.minimum_size());
    return false;
  }
  if (!l.exact) return true;
  std::uint64_t body = f.size - l.header.size;
  if (l.repeated ? body % l.record.size == 0 : body == l.record.size)
    return true;
  char why[160];
  std::snprintf(why, sizeof why, "%llu bytes; %s", (unsigned long long)f.size,
                l.size_rule);
  report_failure(f.path, steps::WRONG_SIZE, why);
  return false;
}

// The JSON objects written so far, failed files' included; once a write to
// standard output has failed, nothing more is tried.
std::uint64_t objects = 0;
bool output_lost = false;

// Writes what is buffered for standard output; on a failure says so, once.
bool output_went_out() {
  int error = 0;
  if (flush_checked_output(error)) return true;
  if (!output_lost) {
    output_lost = true;
    report_system_failure(STANDARD_OUTPUT, steps::CANNOT_WRITE, error);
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
  f.file = open_named_file(f.path, size, sized);
  if (f.file == nullptr) return 1;
  f.size = size;
  int result = 1;
  if (f.layout == nullptr) {
    report_failure(f.path, steps::CANNOT_TELL_KIND, reasons::NAME_THE_KIND);
  } else if ((sized || read_into_spool(f)) && size_fits(f)) {
    result = f.layout->repeated ? show_entries(f) : show_one_record(f);
  }
  close_in_file(f.file);
  return result;
}

}  // namespace

int inspect_file(const char* path, record_kind kind, bool json, bool first) {
  if (output_lost) return 1;
  flush_output();  // what the caller wrote before
  bool was_verbose = verbose();
  set_verbose(false);  // each failure is said below, after the output
  forget_failure();
  shown_file f{};
  f.path = path;
  f.kind = kind;
  f.layout = layout_of_kind(kind);
  f.json = json;
  f.comma = !first || objects > 0;
  int result = show(f);
  if (result == 1 && json) {
    // Nothing of the file was shown: an object of the failure alone.
    print_opening_json(f);
    print_error_json(f);
  }
  if (json) ++objects;
  bool written = output_went_out();
  set_verbose(was_verbose);
  if (result != 0 && !output_lost) print_error(last_failure());
  return result == 0 && written ? 0 : 1;
}

}  // namespace tessaron::inspect
