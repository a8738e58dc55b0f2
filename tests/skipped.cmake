# The last step of the test workflow (cmake --workflow --preset test): why
# each skipped test was skipped, read from the output that the test step
# kept in Testing/Temporary/LastTest.log. CTest itself names a skipped test
# and shows its output only with -V. Run by cpack's External generator
# (tests/CPackSkipped.cmake.in), the one kind of step a workflow has after
# the tests; it writes no package.
#
# A skipped test says why in its output: a line "SKIPPED: WHY" (the scripts,
# tessaron_skipped_test), or GoogleTest's "FILE:LINE: Skipped" and the
# message under it (GTEST_SKIP() << "WHY").
cmake_policy(VERSION 3.25)
set(log "${TESSARON_BINARY_DIR}/Testing/Temporary/LastTest.log")
if(NOT EXISTS "${log}")
  message("No test log (${log}): no tests ran.")
  return()
endif()
file(STRINGS "${log}" lines)
set(name "")
set(in_output FALSE)
set(after_skipped FALSE)
set(reasons "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9]+/[0-9]+ Test: (.*)$")
    set(name "${CMAKE_MATCH_1}")
    set(said "")
  elseif(line STREQUAL "Output:")
    set(in_output TRUE)
  elseif(line STREQUAL "<end of output>")
    set(in_output FALSE)
    set(after_skipped FALSE)
  elseif(NOT in_output)
    # The test's command line and CTest's own lines.
  elseif(after_skipped)
    set(after_skipped FALSE)
    string(REGEX REPLACE "^SKIPPED: " "" why "${line}")
    if(NOT why IN_LIST said)
      list(APPEND said "${why}")
      list(APPEND reasons "${name}: ${why}")
    endif()
  elseif(line MATCHES ": Skipped$")
    set(after_skipped TRUE)
  elseif(line MATCHES "^SKIPPED: (.*)$")
    set(why "${CMAKE_MATCH_1}")
    if(NOT why IN_LIST said)
      list(APPEND said "${why}")
      list(APPEND reasons "${name}: ${why}")
    endif()
  endif()
endforeach()
list(LENGTH reasons count)
if(count EQUAL 0)
  message("No test was skipped.")
else()
  message("Why tests were skipped (a skipped test is neither passed nor failed):")
  foreach(reason IN LISTS reasons)
    message("  ${reason}")
  endforeach()
endif()
