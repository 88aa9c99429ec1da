# qn_discover_suites(<target> PROPERTIES <properties>...): the target's tests registered with CTest
# one per test suite ("test_runtime:KitValue" runs --gtest_filter=KitValue.*), as
# gtest_discover_tests registers one per test. The sanitized build uses it: there a process costs
# tens of milliseconds of its own (the sanitizer's shadow memory and the leak check at exit), which
# paid for each of thousands of tests was half of the suite's time. The suites are listed after each
# build (QuennetSuiteList.cmake) and read when CTest runs. No skip pattern is set: a suite whose
# output shows one skipped test still passes or fails by its other tests.
function(qn_discover_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${list_file}"
    COMMAND "${CMAKE_COMMAND}" "-DTEST_EXECUTABLE=$<TARGET_FILE:${target}>" "-DLIST_FILE=${list_file}"
            -P "${PROJECT_SOURCE_DIR}/cmake/QuennetSuiteList.cmake"
    VERBATIM)
  # Written with the properties now; the list it reads is the last build's.
  set(properties "")
  foreach(p IN LISTS arg_PROPERTIES)
    string(APPEND properties " [==[${p}]==]")
  endforeach()
  file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake" CONTENT
"if(EXISTS [==[${list_file}]==])
  include([==[${list_file}]==])
  foreach(suite IN LISTS qn_suites)
    add_test(\"${target}:\${suite}\" [==[$<TARGET_FILE:${target}>]==] \"--gtest_filter=\${suite}.*\")
    set_tests_properties(\"${target}:\${suite}\" PROPERTIES WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]${properties})
  endforeach()
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
endfunction()
