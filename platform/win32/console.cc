// The Windows host's console and errors: the report's bytes on standard
// output, diagnostics on standard error, the system's texts for its error
// codes, the end of the process, and Ctrl-C (platform/win32/interrupt.h).
#include <windows.h>

#include <cstdio>

#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/messages.h"
#include "platform/outcome_output.h"
#include "platform/replace.h"
#include "platform/replace_host.h"
#include "platform/win32/interrupt.h"
#include "platform/win32/root.h"

namespace tessaron::host {

void write_console(const unsigned char* bytes, std::size_t size) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  if (!GetConsoleMode(out, &mode)) {  // a pipe or a file: the bytes as they are
    while (size > 0) {
      DWORD put = 0;
      if (!WriteFile(out, bytes, DWORD(size), &put, nullptr) || put == 0)
        return;
      bytes += put;
      size -= put;
    }
    return;
  }
  // A console shows the code page 437 characters, whatever its code page.
  wchar_t shown[512];
  while (size > 0) {
    DWORD length = 0;
    for (; size > 0 && length < 512; ++bytes, --size)
      shown[length++] = wchar_t(cp437_code_point(*bytes));
    DWORD put;
    WriteConsoleW(out, shown, length, &put, nullptr);
  }
}

void write_error(const char* bytes, std::size_t size) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD put = 0;
  while (size > 0 && WriteFile(error, bytes, DWORD(size), &put, nullptr) &&
         put > 0) {
    bytes += put;
    size -= put;
  }
}

void describe_error(int error, char (&text)[256]) {
  if (DWORD(error) == FOREIGN_LINK_ERROR) {
    std::snprintf(text, sizeof text, "%s", reasons::FOREIGN_LINK);
    return;
  }
  wchar_t wide[256];
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      DWORD(error), 0, wide, 256, nullptr);
  // The system's text without its line end, as ASCII (others become '?').
  while (length > 0 && (wide[length - 1] == L'\r' || wide[length - 1] == L'\n' ||
                        wide[length - 1] == L' ' || wide[length - 1] == L'.'))
    --length;
  if (length == 0) {
    std::snprintf(text, sizeof text, "system error %d", error);
    return;
  }
  std::size_t i = 0;
  for (; i < length && i + 1 < sizeof text; ++i)
    text[i] = wide[i] < 0x80 ? char(wide[i]) : '?';
  text[i] = 0;
}

void exit(int status) { ExitProcess(UINT(status)); }

namespace {

// Held by the replace procedure while the temporary file changes hands,
// and by Ctrl-C's handler, which runs in a thread of its own beside it.
CRITICAL_SECTION handing_over;
bool handing_over_ready = false;

}  // namespace

void hold_interrupts() {
  if (handing_over_ready) EnterCriticalSection(&handing_over);
}

void release_interrupts() {
  if (handing_over_ready) LeaveCriticalSection(&handing_over);
}

// Ctrl-C, Ctrl-Break and the console's closing end the probe, as an ending
// signal does on POSIX; its standard handles need no stand-ins.
void start_process() {
  InitializeCriticalSection(&handing_over);
  handing_over_ready = true;
  SetConsoleCtrlHandler(console_break, TRUE);
}

BOOL WINAPI console_break(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT &&
      event != CTRL_CLOSE_EVENT)
    return FALSE;
  // Once the procedure has let go of the temporary file, it is removed;
  // the hold is kept, so that the procedure takes no further step.
  hold_interrupts();
  remove_temporary_on_interrupt();
  write_interrupted_outcome();
  ExitProcess(UINT(STATUS_CONTROL_C_EXIT));
}

}  // namespace tessaron::host
