# The Windows zip as cpack makes it, from this build: it holds README.TXT
# beside the programs, a plain-text guide for a Windows user with CR LF line
# ends, not the developers' README. Skipped (77) where Info-ZIP's zip, which
# the package step uses, is missing.
#   cmake -DBINARY_DIR=... -DSCRATCH=... -P tests/zip_readme.cmake
find_program(ZIP zip)
if(NOT ZIP)
  message("SKIPPED: zip is not installed (Debian: zip)")
  cmake_language(EXIT 77)
endif()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/unpacked")
execute_process(
  COMMAND ${CMAKE_CPACK_COMMAND} --config "${BINARY_DIR}/CPackConfig.cmake"
          -B "${SCRATCH}"
  OUTPUT_VARIABLE made ERROR_VARIABLE made
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cpack failed: ${made}")
endif()
file(GLOB zips "${SCRATCH}/*.zip")
list(LENGTH zips count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} zip files: ${zips}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zips}
                WORKING_DIRECTORY "${SCRATCH}/unpacked"
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE members RELATIVE "${SCRATCH}/unpacked" "${SCRATCH}/unpacked/*")
list(TRANSFORM members REPLACE "^[^/]*/" "")
list(SORT members)
if(NOT members STREQUAL "README.TXT;tessaron-inspect.exe;tessaron-probe.exe")
  message(FATAL_ERROR "the zip holds: ${members}")
endif()
file(GLOB_RECURSE readme "${SCRATCH}/unpacked/*/README.TXT")
file(READ "${readme}" text HEX)
# Every line feed (0a) comes after a carriage return (0d), and the text
# ends with a line end; hex digits pair up from the start.
string(REGEX MATCHALL "(..)" bytes "${text}")
set(previous "")
set(lines 0)
foreach(byte IN LISTS bytes)
  if(byte STREQUAL "0a")
    if(NOT previous STREQUAL "0d")
      message(FATAL_ERROR "README.TXT has a line feed without CR before it")
    endif()
    math(EXPR lines "${lines} + 1")
  endif()
  set(previous "${byte}")
endforeach()
if(NOT previous STREQUAL "0a" OR lines LESS 20)
  message(FATAL_ERROR "README.TXT: ${lines} lines, the last one '${previous}'")
endif()
file(READ "${readme}" text)
foreach(developers IN ITEMS "cmake --workflow" "```" "sudo " "ReplaceFileW"
                            "man tessaron-probe")
  string(FIND "${text}" "${developers}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "README.TXT holds '${developers}', for developers")
  endif()
endforeach()
foreach(user IN ITEMS "if errorlevel 2" "tessaron-probe -v" "\\QVR"
                      "cannot replace: read-only attribute set")
  string(FIND "${text}" "${user}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.TXT does not say '${user}'")
  endif()
endforeach()
message("README.TXT: ${lines} lines, each ending in CR LF")
