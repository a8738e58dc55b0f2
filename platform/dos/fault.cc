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
unsigned error_file = 2;     // where standard error goes

bool hit() {
  ++made;
  if (made < fault_at || made >= fault_at + faults) return false;
  if (!breaks) return true;
  asm volatile("int $0x23" : : : "memory");
  return false;
}

#define TESSARON_FAULT(name, parameters, arguments) \
  int fault_##name parameters {                     \
    if (hit()) return FAULT_ERROR;                  \
    return real_int21().name arguments;             \
  }

TESSARON_FAULT(open, (const char* path, unsigned mode, unsigned& handle),
               (path, mode, handle))
TESSARON_FAULT(create_new, (const char* path, unsigned& handle), (path, handle))
TESSARON_FAULT(read, (unsigned handle, void* buffer, unsigned size, unsigned& got),
               (handle, buffer, size, got))
int fault_write(unsigned handle, const void* data, unsigned size,
                unsigned& put) {
  if (hit()) return FAULT_ERROR;
  if (lies && handle > 4) {  // past the standard handles
    put = size;
    return 0;
  }
  return real_int21().write(handle == 2 ? error_file : handle, data, size, put);
}
TESSARON_FAULT(seek, (unsigned handle, unsigned origin, std::uint32_t& position),
               (handle, origin, position))
TESSARON_FAULT(commit, (unsigned handle), (handle))
TESSARON_FAULT(close, (unsigned handle), (handle))
TESSARON_FAULT(remove, (const char* path), (path))
TESSARON_FAULT(rename, (const char* from, const char* to), (from, to))
TESSARON_FAULT(get_attributes, (const char* path, unsigned& attributes),
               (path, attributes))
TESSARON_FAULT(set_attributes, (const char* path, unsigned attributes),
               (path, attributes))
TESSARON_FAULT(default_drive, (unsigned& drive), (drive))
int fault_free_space(unsigned drive, drive_space& out) {
  if (hit()) return FAULT_ERROR;
  int error = real_int21().free_space(drive, out);
  if (error == 0 && no_room_said) out = drive_space{0, 0, 0, 0};
  return error;
}
TESSARON_FAULT(set_transfer_area, (find_record* record), (record))
TESSARON_FAULT(find_first, (const char* pattern, unsigned attributes),
               (pattern, attributes))
TESSARON_FAULT(find_next, (), ())
TESSARON_FAULT(get_vector, (unsigned number, vector& out), (number, out))
TESSARON_FAULT(set_vector, (unsigned number, vector handler), (number, handler))
TESSARON_FAULT(version, (unsigned& major, unsigned& minor), (major, minor))

#undef TESSARON_FAULT

void fault_terminate(int status) {
  real_int21().terminate(fault_at > made ? FAULT_NOT_REACHED : status);
}

}  // namespace

int take_fault_argument(int argc, char** argv) {
  if (argc < 2) return argc;
  const char* p = argv[1];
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
  // DOS cannot send standard error elsewhere: the file named after a comma
  // takes it.
  if (*p == ',' && real_int21().create_new(p + 1, error_file) != 0)
    error_file = 2;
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
