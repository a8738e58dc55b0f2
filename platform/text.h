// Small helpers over ASCII text that the hosts and both programs share.
#pragma once

namespace tessaron {

// |c| in upper case when it is an ASCII letter; any other byte as it is.
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

}  // namespace tessaron
