#include "inspect/inspect.h"

#include <cstdint>
#include <cstdio>

#include <initializer_list>

#include "convert/conversions.h"
#include "convert/layout.h"
#include "platform/console.h"
#include "platform/diagnostic.h"
#include "platform/file.h"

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

void print(const char* text) { print_host_text(text); }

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

// A field's value: a text quoted, words as numbers, a byte as a number,
// bytes as hex. |record| is the start of the record the field lies in.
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
      if (json && count > 1) print("[");
      for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) print(json ? ", " : " ");
        print_number(word_at(bytes, 2 * i));
      }
      if (json && count > 1) print("]");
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

// {"name": {"offset": O, "size": S, "kind": K, "value": V, ...}, ...}
void print_fields_json(const unsigned char* record, const layout& l,
                       const char* indent) {
  print("{");
  for (std::size_t i = 0; i < l.count; ++i) {
    const named_field& f = l.fields[i];
    print(i == 0 ? "\n" : ",\n");
    print(indent);
    print("  \"");
    print(f.name);
    print("\": {\"offset\": ");
    print_number(f.at.offset);
    print(", \"size\": ");
    print_number(f.at.size);
    print(", \"kind\": \"");
    print(kind_text(f.kind));
    print("\", \"value\": ");
    print_value(record, f, true);
    if (f.kind == field_kind::text) {
      bool terminated =
          text_length(record + f.at.offset, f.at.size) < f.at.size;
      print(terminated ? ", \"terminated\": true" : ", \"terminated\": false");
    }
    print("}");
  }
  print("\n");
  print(indent);
  print("}");
}

// Writes a message about |path| to standard error, after what is already on
// standard output, so that the two read in order.
int fail(const char* path, const char* step, const char* reason) {
  flush_output();
  bool was = verbose();
  set_verbose(true);
  report_failure(path, step, reason);
  set_verbose(was);
  return 1;
}

// Whether a file of |size| bytes can be a record file of |kind|; if not,
// |why| says what size it should have.
bool size_fits(record_kind kind, const file_layout& f, std::uint64_t size,
               char (&why)[128]) {
  auto say = [&](const char* shape) {
    std::snprintf(why, sizeof why, "%llu bytes; %s",
                  (unsigned long long)size, shape);
    return false;
  };
  bool fits = size >= f.minimum_size();
  if (fits && f.exact) {
    std::uint64_t body = size - f.header.size;
    fits = f.repeated ? body % f.record.size == 0 : body == f.record.size;
  }
  if (fits) return true;
  if (f.exact) return say(f.size_rule);
  return say(kind == record_kind::user_options_source
                 ? "user options of the plain edition have at least 366 bytes"
                 : "a start list has a 5-byte header");
}

// Reads exactly |size| bytes, or says why not.
bool read_exactly(in_file* file, const char* path, unsigned char* buffer,
                  std::size_t size) {
  if (read_block(file, buffer, size) == size) return true;
  // A read error has been reported by the stream.
  if (!read_failed(file)) fail(path, "cannot read", "the file ended early");
  return false;
}

// Whether anything of the current file has been shown, and whether another
// file's JSON object stands before it.
bool started = false;
bool after_another = false;

// The file's first line (or the opening of its JSON object, behind a comma
// when another file's object came before), once its first record is read.
void print_head(const char* path, record_kind kind, std::uint64_t size,
                bool json) {
  started = true;
  if (json) {
    if (after_another) print(",\n");
    print("{\"file\": ");
    print_quoted(reinterpret_cast<const unsigned char*>(path),
                 text_length(reinterpret_cast<const unsigned char*>(path),
                             std::size_t(-1)),
                 true);
    print(", \"as\": \"");
    print(kind_name(kind));
    print("\", \"size\": ");
    print_number(size);
    return;
  }
  print(path);
  print(": ");
  print(kind_name(kind));
  print(", ");
  print_number(size);
  print(" bytes\n");
}

// A user-options file: one record, and for a source the bytes behind it.
int show_user_options(in_file* file, const char* path, record_kind kind,
                      const file_layout& f, std::uint64_t size, bool json) {
  const layout& l = f.record;
  unsigned char record[RECORD_BUFFER_SIZE];
  if (!read_exactly(file, path, record, l.size)) return 1;
  print_head(path, kind, size, json);
  std::uint64_t behind = size - l.size;
  if (json) {
    print(",\n \"fields\": ");
    print_fields_json(record, l, " ");
    if (!f.exact) {
      print(",\n \"unread\": {\"offset\": ");
      print_number(l.size);
      print(", \"size\": ");
      print_number(behind);
      print("}");
    }
    print("}");
    return 0;
  }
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

// A start list: the header, each entry in turn, and a source's trailing
// piece. Entries are read and shown one at a time, so that memory does not
// grow with the list.
int show_start_list(in_file* file, const char* path, record_kind kind,
                    const file_layout& f, std::uint64_t size, bool json) {
  const layout& header = f.header;
  const layout& entry = f.record;
  unsigned char record[RECORD_BUFFER_SIZE];
  if (!read_exactly(file, path, record, header.size)) return 1;
  std::uint64_t body = size - header.size;
  std::uint64_t entries = body / entry.size;
  std::uint64_t trailing = body % entry.size;

  print_head(path, kind, size, json);
  if (json) {
    print(", \"entry_count\": ");
    print_number(entries);
    print(",\n \"header\": ");
    print_fields_json(record, header, " ");
    print(",\n \"entries\": [");
  } else {
    print("header at 0, ");
    print_number(header.size);
    print(" bytes\n");
    print_fields_text(record, header);
  }
  std::uint64_t offset = header.size;
  for (std::uint64_t i = 0; i < entries; ++i, offset += entry.size) {
    if (!read_exactly(file, path, record, entry.size)) return 1;
    if (json) {
      print(i == 0 ? "\n  {\"offset\": " : ",\n  {\"offset\": ");
      print_number(offset);
      print(", \"fields\": ");
      print_fields_json(record, entry, "  ");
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
  if (json) print(entries > 0 ? "\n ]" : "]");
  if (trailing > 0) {
    if (!read_exactly(file, path, record, std::size_t(trailing))) return 1;
    if (json) {
      print(",\n \"trailing\": {\"offset\": ");
      print_number(offset);
      print(", \"size\": ");
      print_number(trailing);
      print(", \"value\": \"");
      print_hex(record, std::size_t(trailing), false);
      print("\"}");
    } else {
      print("trailing piece at ");
      print_number(offset);
      print(", ");
      print_number(trailing);
      print(" bytes: no entry, the conversion drops it\n  ");
      print_hex(record, std::size_t(trailing), true);
      print("\n");
    }
  } else if (json) {
    print(",\n \"trailing\": null");
  }
  if (json) print("}");
  return 0;
}

}  // namespace

int inspect_file(const char* path, record_kind kind, bool json, bool first) {
  std::uint64_t size = 0;
  flush_output();
  set_verbose(true);  // every failure of opening is said
  in_file* file = open_named_file(path, size);
  set_verbose(false);
  if (file == nullptr) return 1;
  const file_layout* layout = layout_of_kind(kind);
  if (layout == nullptr) {
    close_in_file(file);
    return fail(path, "cannot tell the kind",
                "name it with --as user-options-source|user-options|"
                "start-list-source|start-list");
  }
  char why[128];
  const file_layout& f = *layout;
  if (!size_fits(kind, f, size, why)) {
    close_in_file(file);
    return fail(path, "wrong size", why);
  }
  started = false;
  after_another = !first;
  set_verbose(true);  // a read error is said where it happens
  int result = f.repeated
                   ? show_start_list(file, path, kind, f, size, json)
                   : show_user_options(file, path, kind, f, size, json);
  set_verbose(false);
  close_in_file(file);
  if (result != 0) {
    // What is shown so far ends with a whole line before the message.
    if (json && started) print("\n");
    flush_output();
  }
  return result;
}

}  // namespace tessaron::inspect
