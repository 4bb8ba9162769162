# cmake -DBINARY=path -DCASES=Suite.Name:Suite.Other... -P MelnoListedCases.cmake
# The check melno_test adds to a binary with CASES (NAME.cases_listed): every test of the binary
# must be listed, and every listed case must name a test. It only lists the binary's tests
# (--gtest_list_tests runs no test, fixture or environment, so it starts no peer); gtest itself
# matches the names, as it does for the cases' own runs (--gtest_filter), parametrised ones
# (Prefix/Suite.Name/Param) included. Disabled tests (DISABLED_) are left out: they run under no
# filter.

cmake_minimum_required(VERSION 3.25)

if(NOT BINARY OR NOT CASES)
  message(FATAL_ERROR "MelnoListedCases.cmake needs BINARY and CASES")
endif()

# The full names of the tests `filter` selects, in the order the binary lists them.
function(listed_tests filter out)
  execute_process(COMMAND ${BINARY} --gtest_list_tests --gtest_filter=${filter}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${BINARY} --gtest_list_tests failed (${result}):\n${output}\n${errors}")
  endif()
  # A suite line "Suite." (maybe followed by "  # TypeParam = ..."), then its tests, each on a line
  # "  Name" (maybe followed by "  # GetParam() = ...").
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(names)
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)( .*)?$" AND NOT suite STREQUAL "")
      set(test "${CMAKE_MATCH_1}")
      if(NOT suite MATCHES "(^|/)DISABLED_" AND NOT test MATCHES "^DISABLED_")
        list(APPEND names "${suite}.${test}")
      endif()
    endif()
    # Other lines ("Running main() from gtest_main.cc") name no test.
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

set(failed FALSE)
# The tests that no listed case selects.
listed_tests("-${CASES}" unlisted)
foreach(test IN LISTS unlisted)
  message("not listed in CASES: ${test}")
  set(failed TRUE)
endforeach()
# The listed cases that select no test: a case is a test's full name, or a pattern gtest matches.
listed_tests("*" all)
string(REPLACE ":" ";" cases "${CASES}")
foreach(case IN LISTS cases)
  set(matched ${case})
  if(NOT case IN_LIST all)
    set(matched)
    if(case MATCHES "[*?]")
      listed_tests("${case}" matched)
    endif()
  endif()
  if(NOT matched)
    message("listed in CASES but no test of the binary: ${case}")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  get_filename_component(binary_name ${BINARY} NAME)
  message(FATAL_ERROR "${binary_name}: every test must be listed in its melno_test(... CASES ...) with a bound, "
                      "and every listed case must name a test")
endif()
list(LENGTH cases count)
message("${count} cases listed, every test of the binary among them")
