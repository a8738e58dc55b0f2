// Long options by unique prefix and the host's help argument, for both
// programs. Each host has its own expansion of file arguments and name of
// the drive's root (platform/posix/arguments.cc, platform/win32/,
// platform/dos/).
#include "platform/arguments.h"

#include <cstring>
#include <initializer_list>

#include "platform/host.h"
#include "platform/text.h"


namespace tessaron {

namespace {

// Pieces of a message are joined by successive calls sharing |length|. |size| must be at least 1,
// since the closing zero is written even when nothing else fits.
void append(char* text, std::size_t& length, std::size_t size,
            const char* part, std::size_t part_length = std::size_t(-1)) {
  // The default |part_length| is the largest size_t, so the part's own zero ends the copy.
  for (std::size_t i = 0; i < part_length && part[i] != 0 && length + 1 < size;
       ++i)
    text[length++] = part[i];
  text[length] = 0;
}

}  // namespace

int find_long_option(const char* argument, const long_option* options,
                     int count, const char*& value, char* message,
                     std::size_t message_size) {
  // Skips two characters unchecked: the caller must pass an argument that starts with two dashes.
  const char* name = argument + 2;
  const char* equals = std::strchr(name, '=');
  std::size_t length =
      equals != nullptr ? std::size_t(equals - name) : std::strlen(name);
  value = equals != nullptr ? equals + 1 : nullptr;
  int found = NO_SUCH_OPTION;
  int prefixed = 0;
  for (int i = 0; i < count; ++i) {
    if (std::strncmp(options[i].name, name, length) != 0) continue;
    // An exact name wins even where it also begins a longer option's name, whatever prefixes were
    // counted before it.
    if (options[i].name[length] == 0) return i;  // the whole name
    found = i;
    ++prefixed;
  }
  // An empty NAME ("--" or "--=x") matches every option in strncmp, so the length is tested as
  // well as the count.
  if (length > 0 && prefixed == 1) return found;
  std::size_t said = 0;
  message[0] = 0;
  if (length == 0 || prefixed == 0) {
    for (const char* part : {"unknown option '", argument, "'"})
      append(message, said, message_size, part);
    return NO_SUCH_OPTION;
  }
  append(message, said, message_size, "option '");
  // Leaves out the value: for "--d=x" this is 2 + 1 characters, "--d".
  append(message, said, message_size, argument, std::size_t(name - argument) + length);
  append(message, said, message_size, "' is ambiguous:");
  const char* separator = " --";
  for (int i = 0; i < count; ++i) {
    if (std::strncmp(options[i].name, name, length) != 0) continue;
    append(message, said, message_size, separator);
    append(message, said, message_size, options[i].name);
    separator = ", --";
  }
  return AMBIGUOUS_OPTION;
}

bool asks_for_help(const char* argument) {
  return host::HELP_SWITCH && (std::strcmp(argument, "/?") == 0 ||
                               std::strcmp(argument, "-?") == 0);
}

int find_switch(const char* argument, const long_option* options, int count,
                const char*& value) {
  value = nullptr;
  if (!host::DOS_LIKE || argument[0] != '/') return NO_SUCH_OPTION;
  const char* name = argument + 1;
  std::size_t length = 0;
  // For "/AS:start-list" this stops at length 2, and the value starts at name + 3.
  while (name[length] != 0 && name[length] != ':' && name[length] != '=')
    ++length;
  for (int i = 0; i < count; ++i) {
    const char* option = options[i].name;
    std::size_t k = 0;
    for (; k < length && option[k] != 0 &&
           ascii_upper(option[k]) == ascii_upper(name[k]);
         ++k) {
    }
    // Both names must end together: "/DRY" matches three letters of "dry-run" but is refused, as
    // no prefixes are taken here.
    if (k != length || option[k] != 0) continue;
    if (name[length] != 0) value = name + length + 1;
    return i;
  }
  return NO_SUCH_OPTION;
}

}  // namespace tessaron
