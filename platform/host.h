// What each host provides beneath the file streams and the console: its
// traits, opening a source, the existence test, moving raw bytes, writing
// a target (the rest of a replacement is platform/replace.h over
// platform/replace_host.h), showing the report's bytes, standard error, its
// error codes, and ending the process. The streams above it
// (buffering, DOS text mode, CR LF) are the same on every host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaron::host {

using handle = std::intptr_t;

// PATH_SIZE holds a path on the drive; LONGEST_PATH, the longest path that a
// person may give the programs (Linux's PATH_MAX).
// DRIVE_NAME_SIZE holds the name of any file on the drive that a run
// names (in the events: platform/events.h): on DOS a built-in path or a
// temporary file beside one ("\QVR\TP01AB2C.$$$", 17 bytes).
// STREAM_BLOCK_SIZE is the block a stream reads and writes,
// COMPARE_CHUNK_SIZE the piece in which an old target is read to be
// compared with the new content, OUTPUT_STAGE_SIZE the most of the JSON
// outcome held for one write, and CONSOLE_BUFFER_SIZE the report's buffer
// (the longest report, with both conversions' failure lines, is under 450
// bytes on DOS, and is held whole for the outcome object). DOS's data,
// buffers and stack share one 64 KB segment (platform/dos/exe.ld).
// NAMES_IN_CP437: the host's file names are code page 437 bytes, always
// exact (DOS); elsewhere they are UTF-8 where they can be.
// TESSARON_NOT_ZEROED marks a buffer that is always written before it is
// read: on DOS it lies outside .bss, so that the start-up does not spend
// time zeroing it.
// TESSARON_PAGE_ALIGNED starts a buffer or record on a page of its own, so
// that a small run's few bytes of it lie on one page, not two (none on
// DOS, whose data is one segment).
// TESSARON_RARELY_USED puts a zeroed buffer that a small run does not touch
// behind the small variables, with the large ones (where the build makes
// that layout, CMakeLists.txt), so that it does not part them.
// TESSARON_IN_CODE marks a constant text that is only ever printed whole
// (print_code_text, platform/console.h): on DOS (TEXTS_IN_CODE) it lies in
// the code's segment, which has room, and is copied out when it is printed.
#ifdef TESSARON_HOST_DOS
// A DOS path is at most 128 bytes long, and one below a directory given
// with -C at most twice that.
inline constexpr std::size_t PATH_SIZE = 256;
inline constexpr std::size_t LONGEST_PATH = PATH_SIZE;
inline constexpr std::size_t DRIVE_NAME_SIZE = 20;
inline constexpr std::size_t STREAM_BLOCK_SIZE = 8 * 1024;
inline constexpr std::size_t COMPARE_CHUNK_SIZE = 128;
inline constexpr std::size_t OUTPUT_STAGE_SIZE = 512;
inline constexpr std::size_t CONSOLE_BUFFER_SIZE = 512;
inline constexpr bool NAMES_IN_CP437 = true;
#define TESSARON_NOT_ZEROED __attribute__((section(".noinit")))
#define TESSARON_PAGE_ALIGNED
#define TESSARON_RARELY_USED
#define TESSARON_IN_CODE __attribute__((section(".text.texts")))
inline constexpr bool TEXTS_IN_CODE = true;
// DOS has no users: a cause says what DOS says, never "this user".
inline constexpr bool HAS_USERS = false;
#else
inline constexpr std::size_t PATH_SIZE = 1024;
inline constexpr std::size_t LONGEST_PATH = 4096;
inline constexpr std::size_t DRIVE_NAME_SIZE = LONGEST_PATH;
inline constexpr std::size_t STREAM_BLOCK_SIZE = 64 * 1024;
inline constexpr std::size_t COMPARE_CHUNK_SIZE = 64 * 1024;
inline constexpr std::size_t OUTPUT_STAGE_SIZE = 64 * 1024;
inline constexpr std::size_t CONSOLE_BUFFER_SIZE = 4096;
inline constexpr bool NAMES_IN_CP437 = false;
#define TESSARON_NOT_ZEROED
#define TESSARON_PAGE_ALIGNED alignas(4096)
#ifdef TESSARON_LARGE_DATA
#define TESSARON_RARELY_USED __attribute__((section(".lbss")))
#else
#define TESSARON_RARELY_USED
#endif
#define TESSARON_IN_CODE
inline constexpr bool TEXTS_IN_CODE = false;
inline constexpr bool HAS_USERS = true;
#endif

// The most bytes a conversion's source is read for: a start list whose
// conversion (245 bytes for each whole entry of 107) still fits a file on a
// DOS drive, of at most 4 GiB - 1 bytes, and a piece of less than an entry
// after it. A larger source fails its conversion before anything is written
// (convert/start_list.cc checks the figure).
inline constexpr std::uint64_t LARGEST_SOURCE = 1875761257;

// What the host is like, for the code above it. A DOS-like host (DOS
// itself, Windows) ends its lines in CR LF, takes "/?" for help and
// separates the parts of a path with a backslash; built-in paths keep their
// leading backslash there, and are relative to the root on POSIX.
// TESSARON_DOS_LIKE is for what only the preprocessor can choose (a line
// of a help text); code asks DOS_LIKE and the traits below.
#if defined(_WIN32) || defined(TESSARON_HOST_DOS)
#define TESSARON_DOS_LIKE 1
#else
#define TESSARON_DOS_LIKE 0
#endif
inline constexpr bool DOS_LIKE = TESSARON_DOS_LIKE == 1;
inline constexpr bool LINES_END_IN_CR_LF = DOS_LIKE;
inline constexpr bool HELP_SWITCH = DOS_LIKE;  // "/?"
inline constexpr char PATH_SEPARATOR = DOS_LIKE ? '\\' : '/';
// DOS keeps a backup (-b) as it puts the new target in place, by renaming
// the old one; POSIX and Windows link it first, and only POSIX copies it
// where no link can be made (FAT), so only there does the replace
// procedure carry the copying.
#ifdef TESSARON_HOST_DOS
inline constexpr bool BACKUP_AT_PLACING = true;
inline constexpr bool BACKUP_BY_COPY = false;
#else
inline constexpr bool BACKUP_AT_PLACING = false;
inline constexpr bool BACKUP_BY_COPY = !DOS_LIKE;
#endif

// A target, its directory and its temporary file, as the drive shows them
// below its root ("QVR/ezuserop.ld4" on POSIX, "\QVR\EZUSEROP.LD4" on a
// DOS-like host), in the words that reports use; a host makes its own paths
// from them. look_at_target (platform/replace_host.h) sets |target| and
// |directory|; the replace procedure (platform/replace.h) sets |temporary|;
// look_at_backup sets |backup|, the name a replaced target is kept under (-b), or "" for none.
struct target_names {
  char temporary[PATH_SIZE];
  char target[PATH_SIZE];
  char directory[PATH_SIZE];
  char backup[PATH_SIZE];
};

// Opens an existing regular file named by a built-in DOS path.
bool open_source(const char* dos_path, handle& out);
// Bytes read, 0 at the end of the data, -1 on an error.
long read(handle file, void* buffer, std::size_t size);
void close_source(handle file);

// Writes all |size| bytes to the temporary file, or fails; a short count
// is read as the host reads it (DOS: a full disk). The stream reports a
// failure, with last_system_error().
bool write(handle file, const void* data, std::size_t size);

// The rest of the replacement is the shared procedure's
// (platform/replace.h), over the primitives of platform/replace_host.h. On
// a failure it leaves the drive in one of these states: the temporary file
// is gone and an earlier target is as it was; or the move was made but
// could not be made durable: the target then holds the complete new
// content, which a crash before the host writes it back may still undo; or
// (where the host cannot replace in one step) the old target went and the
// new content could not take its name: the temporary file then stays,
// named in the report, as the only copy of the new content.

// Shows bytes of the report (code page 437, CR LF line ends) on standard
// output; failures are not detected.
void write_console(const unsigned char* bytes, std::size_t size);

// Writes a diagnostic line to standard error; failures are not detected.
void write_error(const char* bytes, std::size_t size);

// Where TEXTS_IN_CODE: copies |size| bytes of a text marked
// TESSARON_IN_CODE (at |from|, an offset in the code's segment) to |out|,
// in the data's. Defined only on such a host.
void copy_from_code(char* out, const char* from, std::size_t size);

// The host's text for one of its error codes (errno on POSIX, a system error
// code on Windows), zero-terminated and cut to fit.
void describe_error(int error, char (&text)[256]);

[[noreturn]] void exit(int status);

// What each program's main does first, before anything else: the standard
// streams, and the signals that would end the process, set up as the host
// wants them for a run on a person's drive (POSIX: closed standard streams
// opened on /dev/null, SIGPIPE and SIGXFSZ ignored, the ending signals
// caught so that a temporary file is removed).
void start_process();

}  // namespace tessaron::host

namespace tessaron {

// The existence test: false only when the file, or a directory on its path,
// does not exist. Any other trouble counts as existing, so that the open
// that follows fails instead.
bool file_exists(const char* dos_path);

// The host's error code of the call that failed last (errno on POSIX, the
// last error on Windows, the DOS error code on DOS).
int last_system_error();

}  // namespace tessaron
