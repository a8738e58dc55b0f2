// The real DOS services, each one INT 21h, for the table of
// platform/dos/calls.h. DS, ES and SS hold the data's segment
// (platform/dos/exe.ld), so a near pointer to data is an offset in DS (and
// ES) as DOS expects; the calls that take or give another segment save and
// restore the register they change. They are in this header so that
// TPROBE.EXE, whose table is constant, calls them directly, or has them in
// place.
// Included by calls.h alone, behind the types it declares.
#pragma once

namespace tessaron::dos::real {

// The registers as DOS sees them: 16 bits each, which is also what code
// for a 16-bit segment moves without a size prefix.
struct registers {
  std::uint16_t ax, bx, cx, dx, si, di;
};

inline std::uint16_t offset(const void* pointer) {
  return std::uint16_t(reinterpret_cast<std::uintptr_t>(pointer));
}

// The calls made through call(), every one that names or changes a file
// among them: what platform/dos/directory.cc's kept answer is checked
// against.
inline unsigned calls_made = 0;

// Calls INT 21h; the DOS error code in AX when the carry flag comes back
// set, else 0.
inline int call(registers& r) {
  ++calls_made;
  bool carry;
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx),
                 "+d"(r.dx), "+S"(r.si), "+D"(r.di)
               :
               : "memory", "cc");
  return carry ? int(r.ax != 0 ? r.ax : ERROR_INVALID_FUNCTION) : 0;
}

inline int real_open(const char* path, unsigned mode, unsigned& handle) {
  registers r{std::uint16_t(0x3D00u | (mode & 0xFF)), 0, 0, offset(path), 0,
              0};
  int error = call(r);
  if (error == 0) handle = r.ax;
  return error;
}

inline int real_create_new(const char* path, unsigned& handle) {
  registers r{0x5B00, 0, ATTRIBUTE_ARCHIVE, offset(path), 0, 0};
  int error = call(r);
  if (error == 0) handle = r.ax;
  return error;
}

inline int real_read(unsigned handle, void* buffer, unsigned size, unsigned& got) {
  registers r{0x3F00, std::uint16_t(handle), std::uint16_t(size),
              offset(buffer), 0, 0};
  int error = call(r);
  got = error == 0 ? r.ax : 0;
  return error;
}

inline int real_write(unsigned handle, const void* data, unsigned size,
               unsigned& put) {
  registers r{0x4000, std::uint16_t(handle), std::uint16_t(size),
              offset(data), 0, 0};
  int error = call(r);
  put = error == 0 ? r.ax : 0;
  return error;
}

inline int real_seek(unsigned handle, unsigned origin, std::uint32_t& position) {
  registers r{std::uint16_t(0x4200u | (origin & 0xFF)), std::uint16_t(handle),
              std::uint16_t(position >> 16), std::uint16_t(position), 0, 0};
  int error = call(r);
  if (error == 0) position = (std::uint32_t(r.dx) << 16) | r.ax;
  return error;
}

inline int real_commit(unsigned handle) {
  registers r{0x6800, std::uint16_t(handle), 0, 0, 0, 0};
  return call(r);
}

inline int real_close(unsigned handle) {
  registers r{0x3E00, std::uint16_t(handle), 0, 0, 0, 0};
  return call(r);
}

inline int real_remove(const char* path) {
  registers r{0x4100, 0, 0, offset(path), 0, 0};
  return call(r);
}

inline int real_rename(const char* from, const char* to) {
  registers r{0x5600, 0, 0, offset(from), 0, offset(to)};  // ES:DI the new
  return call(r);
}

inline int real_get_attributes(const char* path, unsigned& attributes) {
  registers r{0x4300, 0, 0, offset(path), 0, 0};
  int error = call(r);
  if (error == 0) attributes = r.cx;
  return error;
}

inline int real_set_attributes(const char* path, unsigned attributes) {
  registers r{0x4301, 0, std::uint16_t(attributes), offset(path), 0, 0};
  return call(r);
}

inline int real_default_drive(unsigned& drive) {
  registers r{0x1900, 0, 0, 0, 0, 0};
  call(r);  // never fails
  drive = r.ax & 0xFF;
  return 0;
}

// No carry flag here: AX=FFFFh says that the drive is not there.
inline int real_free_space(unsigned drive, drive_space& out) {
  registers r{0x3600, 0, 0, std::uint16_t(drive & 0xFF), 0, 0};
  call(r);
  if (r.ax == 0xFFFF) return ERROR_INVALID_DRIVE;
  out = drive_space{r.ax, r.bx, r.cx, r.dx};
  return 0;
}

inline int real_set_transfer_area(find_record* record) {
  registers r{0x1A00, 0, 0, offset(record), 0, 0};
  call(r);  // never fails
  return 0;
}

inline int real_find_first(const char* pattern, unsigned attributes) {
  registers r{0x4E00, 0, std::uint16_t(attributes), offset(pattern), 0, 0};
  return call(r);
}

inline int real_find_next() {
  registers r{0x4F00, 0, 0, 0, 0, 0};
  return call(r);
}

inline int real_get_vector(unsigned number, vector& out) {
  std::uint32_t ax = 0x3500u | (number & 0xFF);
  std::uint32_t bx = 0;
  std::uint32_t segment = 0;
  asm volatile("push %%es\n\t"
               "int $0x21\n\t"
               "mov %%es, %%cx\n\t"
               "pop %%es"
               : "+a"(ax), "+b"(bx), "=c"(segment)
               :
               : "memory", "cc");
  out.offset = std::uint16_t(bx);
  out.segment = std::uint16_t(segment);
  return 0;
}

inline int real_set_vector(unsigned number, vector handler) {
  std::uint32_t ax = 0x2500u | (number & 0xFF);
  std::uint32_t dx = handler.offset;
  std::uint32_t segment = handler.segment;
  asm volatile("push %%ds\n\t"
               "mov %%cx, %%ds\n\t"
               "int $0x21\n\t"
               "pop %%ds"
               : "+a"(ax), "+d"(dx), "+c"(segment)
               :
               : "memory", "cc");
  return 0;
}

inline int real_version(unsigned& major, unsigned& minor) {
  registers r{0x3000, 0, 0, 0, 0, 0};
  call(r);  // never fails
  major = r.ax & 0xFF;
  minor = r.ax >> 8;
  return 0;
}

inline void real_terminate(int status) {
  std::uint32_t ax = 0x4C00u | (unsigned(status) & 0xFF);
  asm volatile("int $0x21" : : "a"(ax) : "memory");
  __builtin_unreachable();
}

inline constexpr calls REAL_CALLS = {
    .open = real_open,
    .create_new = real_create_new,
    .read = real_read,
    .write = real_write,
    .seek = real_seek,
    .commit = real_commit,
    .close = real_close,
    .remove = real_remove,
    .rename = real_rename,
    .get_attributes = real_get_attributes,
    .set_attributes = real_set_attributes,
    .default_drive = real_default_drive,
    .free_space = real_free_space,
    .set_transfer_area = real_set_transfer_area,
    .find_first = real_find_first,
    .find_next = real_find_next,
    .get_vector = real_get_vector,
    .set_vector = real_set_vector,
    .version = real_version,
    .terminate = real_terminate,
};

}  // namespace tessaron::dos::real
