#include "platform/posix/names.h"

#include <cerrno>
#include <cstring>

#include "platform/posix/os.h"

namespace tessaron {

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool same_name(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return b[length] == 0;
}

bool is_missing(int error) { return error == ENOENT || error == ENOTDIR; }

// Looks up the component of |length| bytes at path.text + start, in the
// directory given by the first start bytes of path.text (the working
// directory when start is 0), and writes the spelling found in its place.
lookup_result look_up(host_path& path, std::size_t start, std::size_t length) {
  struct stat status;
  if (os().lstat(path.text, &status) == 0) return lookup_result::found;
  if (errno != ENOENT) {
    return is_missing(errno) ? lookup_result::missing : lookup_result::failed;
  }

  char directory[HOST_PATH_SIZE];
  if (start == 0) {
    std::strcpy(directory, ".");
  } else {
    std::memcpy(directory, path.text, start - 1);
    directory[start - 1] = 0;
  }
  DIR* dir = os().opendir(directory);
  if (dir == nullptr) {
    return is_missing(errno) ? lookup_result::missing : lookup_result::failed;
  }
  char* wanted = path.text + start;
  char best[HOST_PATH_SIZE] = "";
  bool any = false;
  for (;;) {
    errno = 0;
    struct dirent* entry = os().readdir(dir);
    if (entry == nullptr) break;
    if (!same_name(wanted, entry->d_name, length)) continue;
    if (!any || std::strcmp(entry->d_name, best) < 0) {
      std::memcpy(best, entry->d_name, length + 1);
      any = true;
    }
  }
  int error = errno;
  os().closedir(dir);
  if (error != 0) {
    errno = error;  // for the caller's report
    return lookup_result::failed;
  }
  if (!any) return lookup_result::missing;
  std::memcpy(wanted, best, length);
  return lookup_result::found;
}

}  // namespace

lookup_result resolve_dos_path(const char* dos_path, host_path& out,
                               bool new_leaf) {
  std::size_t total = std::strlen(dos_path);
  if (total == 0 || dos_path[0] != '\\' || total >= HOST_PATH_SIZE) {
    out.text[0] = 0;
    errno = total >= HOST_PATH_SIZE ? ENAMETOOLONG : EINVAL;
    return lookup_result::failed;
  }
  // "\QVR\LBL5.LD4" becomes "QVR/LBL5.LD4".
  std::size_t length = 0;
  for (std::size_t i = 1; i < total; ++i)
    out.text[length++] = dos_path[i] == '\\' ? '/' : dos_path[i];
  out.text[length] = 0;
  out.dir_length = 0;

  std::size_t start = 0;
  while (start < length) {
    const char* slash = std::strchr(out.text + start, '/');
    std::size_t end = slash != nullptr ? std::size_t(slash - out.text) : length;
    if (end == start) {
      errno = EINVAL;
      return lookup_result::failed;
    }
    bool leaf = end == length;
    // Look up this component with the path cut behind it.
    char saved = out.text[end];
    out.text[end] = 0;
    lookup_result result = look_up(out, start, end - start);
    out.text[end] = saved;
    if (result == lookup_result::missing && leaf && new_leaf)
      result = lookup_result::found;
    if (result != lookup_result::found) return result;
    if (!leaf) out.dir_length = end;
    start = end + 1;
  }
  return lookup_result::found;
}

void host_directory(const host_path& path, char (&out)[HOST_PATH_SIZE]) {
  if (path.dir_length == 0) {
    std::strcpy(out, ".");
    return;
  }
  std::memcpy(out, path.text, path.dir_length);
  out[path.dir_length] = 0;
}

}  // namespace tessaron
