// The outcome of a run as one JSON object on standard output, for scripts
// (--json): written in place of the report, from the same events that -v
// and the dry run's plan print (platform/events.h): the version files and
// the leftovers as they come, each conversion from the table when it ends.
// Its keys are documented one by one in the manual page; a key is only
// ever added, and "format" changes when a meaning does.
#pragma once

#include <cstddef>

namespace tessaron {

// Starts the object for a run over the drive given as |directory| (nullptr
// without -C): the report is held from now on, and every event is written
// into the object as it is recorded.
void start_outcome(const char* directory, bool dry_run);
bool outcome_on();

// Conversion |index| of the conversions' table begins and ends.
void begin_conversion_outcome(std::size_t index);
void end_conversion_outcome(std::size_t index);

// Ends the object with the conversions not attempted, the notes, the report
// that was held and the exit status, and writes it.
void finish_outcome(int status);

// The object of a run that never began: a usage error (|step| nullptr,
// |cause| its message) or a directory that cannot be used (|step|, |error|
// the host's code, |cause| its text).
void refused_outcome(int status, const char* directory, const char* step,
                     const char* cause, int error);

}  // namespace tessaron
