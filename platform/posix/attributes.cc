#include "platform/posix/attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/diagnostic.h"
#include "platform/posix/dos_attributes.h"
#include "platform/posix/os.h"
#include "platform/messages.h"

namespace tessaron {

namespace {

// Linux's limits for a list of attribute names and for one value.
constexpr std::size_t ATTRIBUTE_LIST_SIZE = 64 * 1024;
constexpr std::size_t ATTRIBUTE_VALUE_SIZE = 64 * 1024;
constexpr std::size_t DOS_ATTRIBUTES_SIZE = 256;

// Whether |fd| already holds the attribute |name| with this value.
bool holds_attribute(int fd, const char* name, const unsigned char* value,
                     std::size_t size) {
  static unsigned char held[ATTRIBUTE_VALUE_SIZE];
  ssize_t length = os().fgetxattr(fd, name, held, sizeof held);
  return length >= 0 && std::size_t(length) == size &&
         std::memcmp(held, value, size) == 0;
}

}  // namespace

bool copy_attributes(int fd, const char* target, const char* shown) {
  static char list[ATTRIBUTE_LIST_SIZE];
  static unsigned char value[ATTRIBUTE_VALUE_SIZE];
  ssize_t length = os().llistxattr(target, list, sizeof list);
  if (length < 0) {
    if (errno == ENOTSUP) return true;  // the file system keeps none
    report_system_failure(shown, steps::CANNOT_REPLACE, errno);
    return false;
  }
  for (ssize_t at = 0; at < length; at += ssize_t(std::strlen(list + at)) + 1) {
    const char* name = list + at;
    ssize_t size = os().lgetxattr(target, name, value, sizeof value);
    if (size < 0) {
      if (errno == ENODATA) continue;  // gone since the list was made
      report_system_failure(shown, steps::CANNOT_REPLACE, errno);
      return false;
    }
    if (os().fsetxattr(fd, name, value, std::size_t(size), 0) == 0) continue;
    int error = errno;
    // An attribute that the probe may not set may be there already (a
    // security label given to every new file).
    if (holds_attribute(fd, name, value, std::size_t(size))) continue;
    report_system_failure(shown, steps::CANNOT_REPLACE, error);
    return false;
  }
  return true;
}

bool samba_read_only(const char* target, const char* shown, bool& read_only) {
  unsigned char value[DOS_ATTRIBUTES_SIZE];
  ssize_t size = os().lgetxattr(target, DOS_ATTRIBUTES_NAME, value,
                                sizeof value);
  read_only = false;
  if (size < 0) {
    if (errno == ENODATA || errno == ENOTSUP || errno == ERANGE) return true;
    report_system_failure(shown, steps::CANNOT_REPLACE, errno);
    return false;
  }
  unsigned attributes = 0;
  read_only = parse_dos_attributes(value, std::size_t(size), attributes) &&
              (attributes & DOS_READ_ONLY) != 0;
  return true;
}

}  // namespace tessaron
