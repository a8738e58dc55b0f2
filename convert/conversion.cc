// The steps every conversion takes (convert/conversions.h, run_conversion).
#include "convert/conversions.h"

#include "platform/console.h"
#include "platform/events.h"
#include "platform/file.h"
#include "platform/messages.h"

namespace tessaron {

// |index| is not checked against CONVERSION_COUNT, and |first| must have room for |size| bytes.
int run_conversion(std::size_t index, unsigned char* first, std::size_t size,
                   bool (*ready)(),
                   bool (*write)(const unsigned char* first, in_file* source,
                                 out_file* target)) {
  const conversion& c = CONVERSIONS[index];
  bool converted = false;
  in_file* source = open_in_file(c.source_path, read_mode::binary);
  if (source != nullptr) {
    std::size_t got = read_block(source, first, size);
    // Stays null after a short read, a refusal by |ready| or a failed creation, so the one test
    // below covers all three.
    out_file* target = nullptr;
    if (got != size) {
      if (!read_failed(source))  // a read error is recorded where it happens
        record_failure(in_file_name(source), steps::TOO_SHORT,
                       too_short(got, size));
    } else if (ready == nullptr || ready()) {
      target = create_out_file(c.target_path, c.backup_path);
    }
    if (target != nullptr)
      converted = finish_out_file(target, write(first, source, target));
    // Closed only now because |write| goes on reading from where read_block stopped.
    close_in_file(source);
  }
  if (!converted) print_text(c.failure);
  return converted ? 1 : 0;
}

}  // namespace tessaron
