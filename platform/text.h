// Small helpers over ASCII text that the hosts and both programs share.
#pragma once

#include <cstddef>
#include <cstring>

namespace tessaron {

// |c| in upper case when it is an ASCII letter; any other byte as it is.
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// |parts| one after another in |out|, as much of them as fits before the
// zero byte that ends it (as snprintf would write them, without its
// formatting's cost): true when they all fit.
template <std::size_t N, typename... Texts>
bool join_texts(char (&out)[N], const Texts*... parts) {
  static_assert(N > 0);
  std::size_t used = 0;
  bool whole = true;
  auto append = [&](const char* part) {
    std::size_t length = std::strlen(part);
    if (length > N - 1 - used) {
      length = N - 1 - used;
      whole = false;
    }
    std::memcpy(out + used, part, length);
    used += length;
  };
  (append(parts), ...);
  out[used] = 0;
  return whole;
}

}  // namespace tessaron
