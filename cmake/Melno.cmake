# Shared build helpers: warnings, sanitizers, libraries and tests.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

add_library(melno_options INTERFACE)
target_compile_options(melno_options INTERFACE -Wall -Wextra)
target_link_libraries(melno_options INTERFACE Threads::Threads)

if(MELNO_SANITIZE STREQUAL "address")
  # -O1 and line tables only: reports keep their file and line, and the build takes half the time
  # of -O2 with full debug information.
  target_compile_options(melno_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=undefined -O1 -g1)
  target_link_options(melno_options INTERFACE -fsanitize=address,undefined)
elseif(MELNO_SANITIZE STREQUAL "thread")
  target_compile_options(melno_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(melno_options INTERFACE -fsanitize=thread)
elseif(NOT MELNO_SANITIZE STREQUAL "none")
  message(FATAL_ERROR "MELNO_SANITIZE must be none, address or thread, not '${MELNO_SANITIZE}'")
endif()

# ThreadSanitizer's suppressions: one list per uninstrumented third-party library in
# tests/support/tsan, joined into one file that every test gets (TSAN_OPTIONS, inherited by the
# programs a test starts). The checker shows an uninstrumented library only as the frame that called
# into the C library or into our code, and a race: entry matches any frame of either stack of a
# report and of its threads' creation stacks: naming a library there would hide our own races (every
# UI-thread stack has GLib's main loop right under our handlers). So a list names its library with
# called_from_lib:, which leaves unchecked only that library's own calls into the C library; where
# that would also hide a lock that orders our code (libpulse's mainloop lock) or gloox's tail-called
# unlocks, it names the library's own internal functions instead, functions that never call our
# code. tests/tsan plants a race of ours under GLib's main loop and checks that it reports.
file(GLOB melno_tsan_lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/tsan/*.supp)
list(SORT melno_tsan_lists)
set(melno_tsan_text "")
foreach(list_file IN LISTS melno_tsan_lists)
  file(READ ${list_file} list_text)
  string(APPEND melno_tsan_text "${list_text}")
endforeach()
set(MELNO_TSAN_SUPPRESSIONS ${CMAKE_BINARY_DIR}/tsan.supp)
file(CONFIGURE OUTPUT ${MELNO_TSAN_SUPPRESSIONS} CONTENT "${melno_tsan_text}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${melno_tsan_lists})

# melno_add_subfolders([EXCEPT name ...])
# Adds every sub-folder of the current source folder that holds a CMakeLists.txt, in name order,
# but those named after EXCEPT.
function(melno_add_subfolders)
  cmake_parse_arguments(arg "" "" "EXCEPT" ${ARGN})
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(NOT child IN_LIST arg_EXCEPT AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# melno_library(NAME STATIC|SHARED SOURCES ... [DEPS ...])
# A library whose headers are included from the repository root ("runtime/TLock.h").
function(melno_library name kind)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} ${kind} ${arg_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC melno_options ${arg_DEPS})
endfunction()

# melno_test(NAME LABEL unit|peer|display SOURCES ... [DEPS ...] [TIMEOUT s] [CASES Suite.Name s ...])
# One GoogleTest binary registered with CTest as one test carrying the label. With CASES, each
# named test of the binary is a CTest test of its own instead, NAME.Suite.Name, bounded by the
# seconds after it (TIMEOUT is then unused); one that names no test of the binary fails. A
# parametrised test is named in full, Prefix/Suite.Name/Param. Beside them NAME.cases_listed, label
# unit, lists the binary's tests (cmake/MelnoListedCases.cmake; listing runs no test and starts no
# peer) and fails naming every test that no case names, which would otherwise never run, and every
# case that names no test. The variable NAME_TESTS holds the CTest tests made, for properties set
# afterwards; the listing check is not among them.
function(melno_test name)
  cmake_parse_arguments(arg "" "LABEL;TIMEOUT" "SOURCES;DEPS;CASES" ${ARGN})
  if(NOT arg_LABEL MATCHES "^(unit|peer|display)$")
    message(FATAL_ERROR "melno_test(${name}): LABEL must be unit, peer or display")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  # A sanitizer build runs slower; a bound that only catches hangs grows with it. Measured by running
  # the same tests in both builds on a loaded 8-core machine (load 20 to 35): under AddressSanitizer
  # the peer and display tests, which wait on real servers and real-time media, took 0.9 to 1.6
  # times as long (the tool-bar test 13.4 -> 21.2 s, the live room 125 -> 125 s, the program room
  # 16.3 -> 19.5 s), unit tests of under a second up to 4.6 times; under ThreadSanitizer 1.3 to 2.9
  # times (the live room 148 -> 196 s, the two-client lesson 39 -> 63 s, the hall windows 8.1 ->
  # 23.3 s). Each factor covers the largest ratio of the tests that take seconds; the sub-second unit
  # tests stay far inside their bounds whatever the ratio.
  set(factor 1)
  if(MELNO_SANITIZE STREQUAL "address")
    set(factor 2)
  elseif(MELNO_SANITIZE STREQUAL "thread")
    set(factor 3)
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE melno_options ${arg_DEPS} GTest::gmock GTest::gtest_main)
  set(tests)
  if(arg_CASES)
    list(LENGTH arg_CASES count)
    math(EXPR odd "${count} % 2")
    if(odd)
      message(FATAL_ERROR "melno_test(${name}): CASES takes pairs, Suite.Name seconds")
    endif()
    math(EXPR last "${count} - 1")
    set(cases)
    foreach(at RANGE 0 ${last} 2)
      math(EXPR next "${at} + 1")
      list(GET arg_CASES ${at} case)
      list(GET arg_CASES ${next} seconds)
      if(NOT seconds MATCHES "^[0-9]+$" OR case MATCHES ":")
        message(FATAL_ERROR "melno_test(${name}): CASES takes pairs, Suite.Name seconds, not '${case} ${seconds}'")
      endif()
      list(APPEND cases ${case})
      math(EXPR seconds "${seconds} * ${factor}")
      add_test(NAME ${name}.${case} COMMAND ${name} --gtest_brief=1 --gtest_filter=${case})
      # A filter that matches nothing runs nothing and passes.
      set_tests_properties(${name}.${case} PROPERTIES TIMEOUT ${seconds}
        FAIL_REGULAR_EXPRESSION " 0 tests from 0 test suites ran")
      list(APPEND tests ${name}.${case})
    endforeach()
    # A test added to the binary and not listed would never run, and nothing would fail. The
    # listing runs only the binary's static initialisers: what the libraries allocate there and
    # keep until exit is no leak of a test.
    list(JOIN cases ":" filter)
    math(EXPR seconds "60 * ${factor}")
    add_test(NAME ${name}.cases_listed
             COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${name}> -DCASES=${filter}
                     -P ${CMAKE_SOURCE_DIR}/cmake/MelnoListedCases.cmake)
    set_tests_properties(${name}.cases_listed PROPERTIES TIMEOUT ${seconds} LABELS unit
      ENVIRONMENT "TSAN_OPTIONS=suppressions=${MELNO_TSAN_SUPPRESSIONS};LSAN_OPTIONS=detect_leaks=0")
  else()
    math(EXPR seconds "${arg_TIMEOUT} * ${factor}")
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${seconds})
    set(tests ${name})
  endif()
  set_tests_properties(${tests} PROPERTIES LABELS ${arg_LABEL}
    ENVIRONMENT "MELNO_SOURCE_DIR=${CMAKE_SOURCE_DIR};MELNO_BINARY_DIR=${CMAKE_BINARY_DIR};TSAN_OPTIONS=suppressions=${MELNO_TSAN_SUPPRESSIONS}")
  set(${name}_TESTS ${tests} PARENT_SCOPE)
endfunction()

# pkg-config imported targets for the Debian libraries, made on first use: melno_pkg(PkgName module...)
function(melno_pkg target)
  if(NOT TARGET PkgConfig::${target})
    pkg_check_modules(${target} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  endif()
endfunction()
