# tests/skipped.cmake over a test log as CTest writes it: a script's
# "SKIPPED:" line, GoogleTest's skip with and without that word, a reason
# said twice, a test that ran, and "SKIPPED" in a command line, which is no
# skip. The lines printed are compared whole.
#   cmake -DSOURCE_DIR=... -DSCRATCH=... -P tests/skipped_test.cmake
file(REMOVE_RECURSE "${SCRATCH}")
set(dash "----------------------------------------------------------")
set(log "Start testing: Jan 01 00:00 UTC\n${dash}\n")
# test NAME COMMAND OUTPUT-LINES...
function(test name command)
  set(text "1/4 Testing: ${name}\n1/4 Test: ${name}\nCommand: ${command}\n")
  string(APPEND text "Directory: /build/tests\nOutput:\n${dash}\n")
  foreach(line IN LISTS ARGN)
    string(APPEND text "${line}\n")
  endforeach()
  string(APPEND text "<end of output>\nTest time =   0.00 sec\n${dash}\n")
  string(APPEND text "Test Passed.\n${dash}\n\n")
  set(log "${log}${text}" PARENT_SCOPE)
endfunction()
test(playbook "\"/bin/sh\" \"playbook.sh\"" "SKIPPED: no ansible-playbook")
test(FullDisk.Fills "\"full_disk_tests\"" "[ RUN      ] FullDisk.Fills"
     "full_disk_test.cc:47: Skipped"
     "SKIPPED: cannot mount a small tmpfs here (Operation not permitted)"
     "[  SKIPPED ] FullDisk.Fills (0 ms)"
     "SKIPPED: cannot mount a small tmpfs here (Operation not permitted)")
test(Outcome.Traced "\"outcome_tests\"" "outcome_test.cc:263: Skipped"
     "no strace" "" "[  SKIPPED ] Outcome.Traced (0 ms)")
test(documented "\"/bin/sh\" \"-c\" \"echo 'SKIPPED: x'\""
     "documented: every text and option is documented")
file(WRITE "${SCRATCH}/Testing/Temporary/LastTest.log" "${log}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DTESSARON_BINARY_DIR=${SCRATCH}
          -P ${SOURCE_DIR}/tests/skipped.cmake
  OUTPUT_VARIABLE out ERROR_VARIABLE printed RESULT_VARIABLE failed)
set(wanted "Why tests were skipped (a skipped test is neither passed nor failed):
  playbook: no ansible-playbook
  FullDisk.Fills: cannot mount a small tmpfs here (Operation not permitted)
  Outcome.Traced: no strace
")
if(failed OR NOT out STREQUAL "" OR NOT printed STREQUAL wanted)
  message(FATAL_ERROR "tests/skipped.cmake printed:\n${out}${printed}\nwanted:\n${wanted}")
endif()
# No log: said so, not failed.
file(REMOVE "${SCRATCH}/Testing/Temporary/LastTest.log")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DTESSARON_BINARY_DIR=${SCRATCH}
          -P ${SOURCE_DIR}/tests/skipped.cmake
  ERROR_VARIABLE printed RESULT_VARIABLE failed)
if(failed OR NOT printed MATCHES "^No test log")
  message(FATAL_ERROR "without a log, tests/skipped.cmake printed: ${printed}")
endif()
