#include "platform/posix/attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/events.h"
#include "platform/posix/dos_attributes.h"
#include "platform/posix/identity.h"
#include "platform/posix/os.h"
#include "platform/messages.h"

namespace tessaron {

namespace {

// Linux's limits for a list of attribute names and for one value.
constexpr std::size_t ATTRIBUTE_LIST_SIZE = 64 * 1024;
constexpr std::size_t ATTRIBUTE_VALUE_SIZE = 64 * 1024;

unsigned char value[ATTRIBUTE_VALUE_SIZE];
unsigned char held[ATTRIBUTE_VALUE_SIZE];

// A file capability is privilege, never carried over to new content.
constexpr char CAPABILITY[] = "security.capability";

// Whether the list of names |list| (|length| bytes) holds |name|.
bool listed(const char* list, ssize_t length, const char* name) {
  for (ssize_t at = 0; at < length; at += ssize_t(std::strlen(list + at)) + 1)
    if (std::strcmp(list + at, name) == 0) return true;
  return false;
}

// An attribute that the new file has only if the old one had it: its ACL,
// and what users and root set (not what the kernel set, security.*).
bool kept_exactly(const char* name) {
  return std::strcmp(name, "system.posix_acl_access") == 0 ||
         std::strncmp(name, "user.", 5) == 0 ||
         std::strncmp(name, "trusted.", 8) == 0;
}

// Whether |fd| already holds the attribute |name| with this value.
bool holds_attribute(int fd, const char* name, const unsigned char* wanted,
                     std::size_t size) {
  ssize_t length = os().fgetxattr(fd, name, held, sizeof held);
  return length >= 0 && std::size_t(length) == size &&
         std::memcmp(held, wanted, size) == 0;
}

}  // namespace

bool copy_attributes(int fd, int from, const char* shown) {
  static char list[ATTRIBUTE_LIST_SIZE];
  ssize_t length = os().flistxattr(from, list, sizeof list);
  if (length < 0) {
    if (errno == ENOTSUP) return true;  // the file system keeps none
    record_failure(shown, steps::CANNOT_REPLACE, errno);
    return false;
  }
  for (ssize_t at = 0; at < length; at += ssize_t(std::strlen(list + at)) + 1) {
    const char* name = list + at;
    if (std::strcmp(name, CAPABILITY) == 0) continue;
    ssize_t size = os().fgetxattr(from, name, value, sizeof value);
    if (size < 0) {
      if (errno == ENODATA) continue;  // gone since the list was made
      record_failure(shown, steps::CANNOT_REPLACE, errno);
      return false;
    }
    // One the new file got already (a security label given to every new
    // file, a default ACL) is not written again.
    if (holds_attribute(fd, name, value, std::size_t(size))) continue;
    if (os().fsetxattr(fd, name, value, std::size_t(size), 0) == 0) continue;
    int error = errno;
    // Refused, but there after all, as the kernel gave it.
    if (holds_attribute(fd, name, value, std::size_t(size))) continue;
    record_failure(shown, steps::CANNOT_REPLACE, error);
    return false;
  }
  // What the new file got that the old one lacks goes again.
  static char added[ATTRIBUTE_LIST_SIZE];
  ssize_t added_length = os().flistxattr(fd, added, sizeof added);
  if (added_length < 0) {
    record_failure(shown, steps::CANNOT_REPLACE, errno);
    return false;
  }
  for (ssize_t at = 0; at < added_length;
       at += ssize_t(std::strlen(added + at)) + 1) {
    const char* name = added + at;
    if (!kept_exactly(name) || listed(list, length, name)) continue;
    if (os().fremovexattr(fd, name) != 0 && errno != ENODATA) {
      record_failure(shown, steps::CANNOT_REPLACE, errno);
      return false;
    }
  }
  return true;
}

mode_t replacement_mode(const struct stat& old) {
  mode_t mode = old.st_mode & 07777;
  if (geteuid() == 0) return mode;
  mode &= ~mode_t(S_ISUID);
  if ((mode & S_IXGRP) != 0 || !in_group(old.st_gid))
    mode &= ~mode_t(S_ISGID);
  return mode;
}

bool samba_read_only(int fd, const char* shown, const char* step,
                     bool& read_only) {
  // Read whole, however long the record's text is.
  ssize_t size = os().fgetxattr(fd, DOS_ATTRIBUTES_NAME, value, sizeof value);
  read_only = false;
  if (size < 0) {
    if (errno == ENODATA || errno == ENOTSUP) return true;
    record_failure(shown, step, errno);
    return false;
  }
  unsigned attributes = 0;
  read_only = parse_dos_attributes(value, std::size_t(size), attributes) &&
              (attributes & DOS_READ_ONLY) != 0;
  return true;
}

}  // namespace tessaron
