# qn_discover_suites(<target> [GROUP_TESTS <n>] [LEAVE_OUT <suite>...] PROPERTIES <properties>...):
# the target's tests registered with CTest by whole test suites, as gtest_discover_tests registers
# one per test. Without GROUP_TESTS each suite is a test of its own ("test_runtime:KitValue" runs
# --gtest_filter=KitValue.*). With it, suites that follow each other in the program are run
# together in one process until they hold at least <n> tests: "test_runtime:KitValue+3" runs
# KitValue and the three suites after it (a suite of <n> tests or more stays alone). A process
# costs more than most of a suite's tests: its start (the sanitizers' shadow memory and their leak
# check at exit, the libraries' relocations, the off-screen GL device's first context), paid for
# each of thousands of tests, was half of a sanitized run's time and a third of the release run's.
# The suites named by LEAVE_OUT are not registered. The suites are listed after each build
# (QuennetSuiteList.cmake) and read when CTest runs. No skip pattern is set: a test whose output
# shows one skipped test still passes or fails by its other tests.
function(qn_discover_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "GROUP_TESTS" "LEAVE_OUT;PROPERTIES")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${list_file}"
    COMMAND "${CMAKE_COMMAND}" "-DTEST_EXECUTABLE=$<TARGET_FILE:${target}>" "-DLIST_FILE=${list_file}"
            -P "${PROJECT_SOURCE_DIR}/cmake/QuennetSuiteList.cmake"
    VERBATIM)
  # A change of what the list holds writes it again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/QuennetSuiteList.cmake")
  if(NOT arg_GROUP_TESTS)
    set(arg_GROUP_TESTS 1)
  endif()
  # Written with the properties now; the list it reads is the last build's.
  set(properties "")
  foreach(p IN LISTS arg_PROPERTIES)
    string(APPEND properties " [==[${p}]==]")
  endforeach()
  file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake" CONTENT
"if(EXISTS [==[${list_file}]==])
  include([==[${list_file}]==])
  set(qn_left_out [==[${arg_LEAVE_OUT}]==])
  set(qn_group \"\")
  set(qn_group_tests 0)
  # Registers the suites gathered so far as one test, named for the first and how many follow it.
  macro(qn_add_group)
    if(qn_group)
      list(GET qn_group 0 qn_first)
      list(LENGTH qn_group qn_more)
      math(EXPR qn_more \"\${qn_more} - 1\")
      set(qn_name \"${target}:\${qn_first}\")
      if(qn_more GREATER 0)
        string(APPEND qn_name \"+\${qn_more}\")
      endif()
      list(TRANSFORM qn_group APPEND \".*\")
      list(JOIN qn_group \":\" qn_filter)
      add_test(\"\${qn_name}\" [==[$<TARGET_FILE:${target}>]==] \"--gtest_filter=\${qn_filter}\")
      set_tests_properties(\"\${qn_name}\" PROPERTIES WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]${properties})
      set(qn_group \"\")
      set(qn_group_tests 0)
    endif()
  endmacro()
  foreach(qn_suite qn_tests IN ZIP_LISTS qn_suites qn_suite_tests)
    # (list(FIND), as CTest reads this file with the old policies, IN_LIST unknown)
    list(FIND qn_left_out \"\${qn_suite}\" qn_at)
    if(qn_at GREATER -1)
      continue()
    endif()
    if(qn_tests GREATER_EQUAL ${arg_GROUP_TESTS})
      qn_add_group()
    endif()
    list(APPEND qn_group \"\${qn_suite}\")
    math(EXPR qn_group_tests \"\${qn_group_tests} + \${qn_tests}\")
    if(qn_group_tests GREATER_EQUAL ${arg_GROUP_TESTS})
      qn_add_group()
    endif()
  endforeach()
  qn_add_group()
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
endfunction()
