# Run after a test program is built (qn_discover_suites): writes the names of its test suites, in
# the order the program runs them, and how many tests each holds, from --gtest_list_tests, as the
# lists qn_suites and qn_suite_tests into LIST_FILE.
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${status}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(counts "")
set(count 0)
foreach(line IN LISTS lines)
  # A suite's line is its name and a dot, unindented, perhaps with a "# TypeParam" note after it;
  # its tests' lines below it are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.")
    if(suites)
      list(APPEND counts ${count})
    endif()
    list(APPEND suites "${CMAKE_MATCH_1}")
    set(count 0)
  elseif(line MATCHES "^  [^ ]")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(suites)
  list(APPEND counts ${count})
endif()
file(WRITE "${LIST_FILE}" "set(qn_suites [==[${suites}]==])\nset(qn_suite_tests [==[${counts}]==])\n")
