// Showing one record file field by field, or a version file as the probe
// reads it, as text, as JSON or as JSON Lines. The record files and their
// layouts are those of the conversions' table (convert/conversions.h),
// walked through their named_field tables; JSON strings follow the rule of
// platform/json.h.
#pragma once

#include "inspect/inspect_options.h"

namespace tessaron::inspect {

// Shows the file |path| as a file of |kind| on standard output, in |form|.
// 0 when it was shown whole; 1, after a message on standard error, when it
// is missing, unreadable, no regular file, of no known kind or of the wrong
// size (nothing of it is shown then), or could not be read to its end. In
// the JSON array form the caller writes the surrounding array; |first| says
// whether a comma goes before.
int inspect_file(const char* path, record_kind kind, output_form form,
                 bool first);

}  // namespace tessaron::inspect
