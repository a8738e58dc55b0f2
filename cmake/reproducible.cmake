# The same sources give the same bytes, wherever they were checked out and
# whenever they were built: no build or source directory in any output, no
# time stamp but the last commit's.
#
# TESSARON_SOURCE_DATE_EPOCH is the time every packaged file is stamped with:
# SOURCE_DATE_EPOCH when the environment sets it, else the last commit's time.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(tessaron_epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(
    COMMAND git -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE tessaron_epoch
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE tessaron_git_failed
    ERROR_QUIET)
  if(tessaron_git_failed OR NOT tessaron_epoch MATCHES "^[0-9]+$")
    # Not a clone: a fixed time, still the same in every build (a zip file
    # cannot hold a time before 1980).
    set(tessaron_epoch 315532800)
  endif()
endif()
set(TESSARON_SOURCE_DATE_EPOCH "${tessaron_epoch}" CACHE STRING
    "Time stamp of every packaged file (seconds since 1970)" FORCE)

# No absolute path of the checkout or the build in objects, debug
# information or __FILE__.
add_compile_options(
  "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
  "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")

if(TESSARON_HOST_DOS)
  # An .EXE file is its header and the program's bytes: nothing of the link
  # in it.
elseif(WIN32)
  # The linker would write the time of the link into the PE header.
  add_link_options(-Wl,--no-insert-timestamp)
else()
  # A build id computed from the contents alone.
  add_link_options(-Wl,--build-id=sha1)
endif()
