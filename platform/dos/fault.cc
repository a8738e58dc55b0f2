#include "platform/dos/fault.h"

#include "platform/dos/calls.h"

namespace tessaron::dos {

namespace {

constexpr int FAULT_ERROR = 83;  // fail on INT 24h

unsigned long fault_at = 0;  // K; 0 for none
unsigned long faults = 1;    // how many calls from K on fail
unsigned long made = 0;      // calls made so far
bool breaks = false;         // Ctrl-C at K instead of a failure
bool lies = false;           // every write to a file says all went, none goes
bool no_room_said = false;   // function 36h says nothing useful

// The call log (fault.h), when a file is named for it. It is kept in the
// memory past the data's segment (the stack's top), which TPFAULT.EXE's
// header asks DOS for beside what the probe needs (up to the segment at
// offset 2 of its program segment prefix), so that it takes none of the
// data segment's room and the run's memory is the probe's.
const char* log_file = nullptr;
std::uint16_t log_segment = 0;
unsigned log_room = 0;  // bytes
unsigned log_length = 0;
bool log_full = false;
// Room kept for the last lines: "full" on a line of its own after the line
// it cut short, and "end NNN".
constexpr unsigned LAST_LINES = 40;

void store(unsigned at, char c) {
  asm volatile(
      "push %%fs\n\t"
      "mov %w0, %%fs\n\t"
      "movb %b1, %%fs:(%%ebx)\n\t"
      "pop %%fs"
      :
      : "r"(log_segment), "q"(c), "b"(at)
      : "memory");
}

char load(unsigned at) {
  char c;
  asm volatile(
      "push %%fs\n\t"
      "mov %w1, %%fs\n\t"
      "movb %%fs:(%%ebx), %b0\n\t"
      "pop %%fs"
      : "=q"(c)
      : "r"(log_segment), "b"(at)
      : "memory");
  return c;
}

extern "C" char __data_end[];
extern "C" char __stack_top[];
extern "C" std::uint16_t dos_psp;
constexpr char UNUSED = char(0xA5);

// Marks the stack below the start's own frames unused, so that the end can
// tell how deep it went.
void mark_stack() {
  char here;
  for (char* p = __data_end; p + 256 < &here; ++p) *p = UNUSED;
}

// The bytes of stack used, from its top down to the deepest byte written.
unsigned stack_used() {
  char* p = __data_end;
  while (*p == UNUSED) ++p;
  return unsigned(__stack_top - p);
}

// Finds the memory past the data's segment.
void find_log_room() {
  std::uint16_t own;
  std::uint16_t end;
  asm("mov %%ds, %0" : "=r"(own));
  asm volatile(
      "push %%fs\n\t"
      "mov %w1, %%fs\n\t"
      "movw %%fs:2, %w0\n\t"
      "pop %%fs"
      : "=r"(end)
      : "r"(dos_psp)
      : "memory");
  log_segment = std::uint16_t(
      own + (reinterpret_cast<std::uintptr_t>(__stack_top) + 15) / 16);
  unsigned paragraphs = end > log_segment ? unsigned(end - log_segment) : 0;
  log_room = paragraphs >= 0x1000 ? 0xFFF0 : paragraphs * 16;
}

void put(const char* text, unsigned kept = LAST_LINES) {
  if (log_file == nullptr) return;
  unsigned length = 0;
  while (text[length] != 0) ++length;
  if (log_full || log_length + length + kept > log_room) {
    log_full = true;
    return;
  }
  for (unsigned i = 0; i < length; ++i) store(log_length++, text[i]);
}

void put_number(unsigned long value, unsigned base = 10,
                unsigned kept = LAST_LINES) {
  char digits[12];
  int n = sizeof digits - 1;
  digits[n] = 0;
  do {
    digits[--n] = "0123456789ABCDEF"[value % base];
    value /= base;
  } while (value != 0 && n > 0);
  put(digits + n, kept);
}

// Puts " VALUE" for each of the values, of the kinds |kinds| names: n a
// number, s a path, v a vector, d the drive_space a pointer gives.
void put_values(const char* kinds, __builtin_va_list& values) {
  for (; *kinds != 0; ++kinds) {
    put(" ");
    if (*kinds == 'n') {
      put_number(__builtin_va_arg(values, unsigned));
    } else {
      put(__builtin_va_arg(values, const char*));
    }
  }
}

// The start of call N's line: its number, then |call|, the function and
// the kinds of the arguments that follow ("3D sn").
void begin(const char* call, ...) {
  put_number(made + 1);
  put(" ");
  const char* kinds = call;
  while (*kinds != 0 && *kinds != ' ') ++kinds;
  char function[5] = {};
  for (unsigned i = 0; call + i < kinds && i < 4; ++i) function[i] = call[i];
  put(function);
  __builtin_va_list values;
  __builtin_va_start(values, call);
  put_values(*kinds == ' ' ? kinds + 1 : kinds, values);
  __builtin_va_end(values);
}

// Whether the call now begun is one that fails. Ctrl-C before it ends its
// line first: the handler does not come back.
bool hit() {
  ++made;
  if (made < fault_at || made >= fault_at + faults) return false;
  if (!breaks) return true;
  put(" = break\r\n");
  asm volatile("int $0x23" : : : "memory");
  return false;
}

// The end of the line: the error, and on success the results, of the
// kinds |kinds| names.
int end(int error, const char* kinds = "", ...) {
  put(" = ");
  put_number(unsigned(error));
  if (error == 0) {
    __builtin_va_list values;
    __builtin_va_start(values, kinds);
    put_values(kinds, values);
    __builtin_va_end(values);
  }
  put("\r\n");
  return error;
}

#define TESSARON_FAULT(name, parameters, arguments, logged, results) \
  int fault_##name parameters {                                      \
    begin logged;                                                    \
    if (hit()) return end(FAULT_ERROR);                              \
    int error = real_int21().name arguments;                         \
    return end results;                                              \
  }

TESSARON_FAULT(open, (const char* path, unsigned mode, unsigned& handle),
               (path, mode, handle), ("3D sn", path, mode),
               (error, "n", handle))
TESSARON_FAULT(create_new, (const char* path, unsigned& handle), (path, handle),
               ("5B s", path), (error, "n", handle))
TESSARON_FAULT(read,
               (unsigned handle, void* buffer, unsigned size, unsigned& got),
               (handle, buffer, size, got), ("3F nn", handle, size),
               (error, "n", got))
int fault_write(unsigned handle, const void* data, unsigned size,
                unsigned& put) {
  begin("40 nn", handle, size);
  if (hit()) return end(FAULT_ERROR);
  if (lies && handle > 4) {  // past the standard handles
    put = size;
    return end(0, "n", put);
  }
  int error = real_int21().write(handle, data, size, put);
  return end(error, "n", put);
}
TESSARON_FAULT(seek,
               (unsigned handle, unsigned origin, std::uint32_t& position),
               (handle, origin, position), ("42 n", handle), (error))
TESSARON_FAULT(commit, (unsigned handle), (handle), ("68 n", handle), (error))
TESSARON_FAULT(close, (unsigned handle), (handle), ("3E n", handle), (error))
TESSARON_FAULT(remove, (const char* path), (path), ("41 s", path), (error))
TESSARON_FAULT(rename, (const char* from, const char* to), (from, to),
               ("56 ss", from, to), (error))
TESSARON_FAULT(get_attributes, (const char* path, unsigned& attributes),
               (path, attributes), ("4300 s", path), (error, "n", attributes))
TESSARON_FAULT(set_attributes, (const char* path, unsigned attributes),
               (path, attributes), ("4301 sn", path, attributes), (error))
TESSARON_FAULT(default_drive, (unsigned& drive), (drive), ("19"), (error))
int fault_free_space(unsigned drive, drive_space& out) {
  begin("36");
  if (hit()) return end(FAULT_ERROR);
  int error = real_int21().free_space(drive, out);
  if (error == 0 && no_room_said) out = drive_space{0, 0, 0, 0};
  return end(error);
}
TESSARON_FAULT(set_transfer_area, (find_record* record), (record), ("1A"),
               (error))
TESSARON_FAULT(find_first, (const char* pattern, unsigned attributes),
               (pattern, attributes), ("4E sn", pattern, attributes), (error))
TESSARON_FAULT(find_next, (), (), ("4F"), (error))
TESSARON_FAULT(get_vector, (unsigned number, vector& out), (number, out),
               ("35 n", number), (error))
TESSARON_FAULT(set_vector, (unsigned number, vector handler), (number, handler),
               ("25 n", number), (error))
TESSARON_FAULT(version, (unsigned& major, unsigned& minor), (major, minor),
               ("30"), (error))

#undef TESSARON_FAULT

// Writes the log to its file, off the drive under test, through the real
// calls: none of them is counted.
void write_log(int status) {
  if (log_file == nullptr) return;
  const char* file = log_file;
  // Into the room kept for them.
  if (log_full) {
    log_full = false;
    put("\r\nfull\r\n", 0);
  }
  put("stack ", 0);
  put_number(stack_used(), 10, 0);
  put("\r\nend ", 0);
  put_number(unsigned(status), 10, 0);
  put("\r\n", 0);
  log_file = nullptr;
  unsigned handle;
  real_int21().remove(file);
  if (real_int21().create_new(file, handle) != 0) return;
  char chunk[128];
  for (unsigned at = 0; at < log_length;) {
    unsigned size = 0;
    while (size < sizeof chunk && at < log_length) chunk[size++] = load(at++);
    unsigned written;
    if (real_int21().write(handle, chunk, size, written) != 0) break;
  }
  real_int21().close(handle);
}

void fault_terminate(int status) {
  int ends_with = fault_at > made ? FAULT_NOT_REACHED : status;
  write_log(ends_with);
  real_int21().terminate(ends_with);
}

}  // namespace

int take_fault_argument(int argc, char** argv) {
  if (argc < 2) return argc;
  char* p = argv[1];
  breaks = *p == 'B';
  lies = *p == 'W';
  no_room_said = *p == 'S';
  for (p += breaks || lies || no_room_said ? 1 : 0; *p >= '0' && *p <= '9'; ++p)
    fault_at = fault_at * 10 + unsigned(*p - '0');
  if (*p == '*') {
    faults = 0;
    for (++p; *p >= '0' && *p <= '9'; ++p)
      faults = faults * 10 + unsigned(*p - '0');
  }
  if (*p == ',' && p[1] != 0) {
    log_file = p + 1;
    find_log_room();
    mark_stack();
  }
  for (int i = 1; i < argc; ++i) argv[i] = argv[i + 1];
  int21() = calls{
      .open = fault_open,
      .create_new = fault_create_new,
      .read = fault_read,
      .write = fault_write,
      .seek = fault_seek,
      .commit = fault_commit,
      .close = fault_close,
      .remove = fault_remove,
      .rename = fault_rename,
      .get_attributes = fault_get_attributes,
      .set_attributes = fault_set_attributes,
      .default_drive = fault_default_drive,
      .free_space = fault_free_space,
      .set_transfer_area = fault_set_transfer_area,
      .find_first = fault_find_first,
      .find_next = fault_find_next,
      .get_vector = fault_get_vector,
      .set_vector = fault_set_vector,
      .version = fault_version,
      .terminate = fault_terminate,
  };
  return argc - 1;
}

}  // namespace tessaron::dos
