// Showing one record file field by field, as text or as JSON. The files and
// their layouts are those of the conversions' table (convert/conversions.h),
// walked through their named_field tables.
#pragma once

#include "inspect/inspect_options.h"

namespace tessaron::inspect {

// Shows the file |path| as a record file of |kind| on standard output. 0 when
// it was shown whole; 1, after a message on standard error, when it is
// missing, unreadable, no regular file or of the wrong size (nothing of it is
// shown then), or could not be read to its end. In JSON the caller writes
// the surrounding array; |first| says whether a comma goes before.
int inspect_file(const char* path, record_kind kind, bool json, bool first);

}  // namespace tessaron::inspect
