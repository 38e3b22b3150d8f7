# kiv_add_library(<name> [STATIC|SHARED] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [PCH ...])
# A library of this project: its public headers live in <folder>/include.
function(kiv_add_library name)
  cmake_parse_arguments(A "STATIC;SHARED" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS;PCH" ${ARGN})
  set(kind SHARED)
  if(A_STATIC)
    set(kind STATIC)
  endif()
  add_library(${name} ${kind} ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC kiv_common ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  if(A_PCH)
    target_precompile_headers(${name} PRIVATE ${A_PCH})
  endif()
endfunction()

# kiv_add_gtest(<name> SOURCES ... [LIBS ...] [ENV VAR=VALUE ...] [QT] [TIMEOUT s])
# A GoogleTest program registered test by test with CTest. QT gives it a
# main that builds a QApplication on the offscreen platform. The program is
# started through env with the test environment (plus ENV), for test
# discovery as well as for the runs: a list-valued ENVIRONMENT property does
# not survive discovery. ENV is also built into the program, whose main
# starts it again with those settings when it is run by hand without them.
function(kiv_add_gtest name)
  cmake_parse_arguments(A "QT" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_QT)
    target_link_libraries(${name} PRIVATE kiv_qt_test_main)
  else()
    target_link_libraries(${name} PRIVATE kiv_test_main)
  endif()
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock kiv_test_support ${A_LIBS})
  get_target_property(launcher ${name} CROSSCOMPILING_EMULATOR)
  if(NOT launcher)
    set(launcher /usr/bin/env ${KIV_TEST_ENV})
  endif()
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${launcher} ${A_ENV})
  if(A_ENV)
    set(entries "")
    foreach(entry IN LISTS A_ENV)
      string(APPEND entries "        \"${entry}\",\n")
    endforeach()
    set(environment_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cpp)
    file(CONFIGURE OUTPUT ${environment_source} @ONLY CONTENT
"#include \"TestEnvironment.h\"

const char* const* kivtest::requiredEnvironment()
{
    static const char* const entries[] = {
${entries}        nullptr};
    return entries;
}
")
    target_sources(${name} PRIVATE ${environment_source})
  endif()
  set(timeout 300)
  if(A_TIMEOUT)
    set(timeout ${A_TIMEOUT})
  endif()
  # Under ThreadSanitizer the heaviest cases run several times slower, and
  # the run shares the machine: give them room instead of weaker cases.
  if(KIV_SANITIZE_THREAD)
    math(EXPR timeout "${timeout} * 3")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${timeout})
endfunction()

# kiv_add_xvfb_test(<name> PROGRAM <target> FILTER <gtest filter> [CASES <case> ...] [ENV VAR=VALUE ...])
# Runs the named cases of a GoogleTest program on a real X server (Xvfb),
# for screenshots the offscreen platform cannot give (window manager
# decorations aside, the xcb backing store and fonts as a user sees them).
# Name those cases DISABLED_Xvfb* so the offscreen run lists but skips them.
# With CASES, each case stands for the filter's "*" in a test of its own,
# <name>_<case>: each case then has the whole time limit to itself.
function(kiv_add_xvfb_test name)
  cmake_parse_arguments(A "" "PROGRAM;FILTER" "CASES;ENV" ${ARGN})
  find_program(KIV_XVFB_RUN xvfb-run)
  if(NOT KIV_XVFB_RUN)
    message(STATUS "xvfb-run not found: ${name} is not registered")
    return()
  endif()
  set(tests ${name})
  set(filters ${A_FILTER})
  if(A_CASES)
    set(tests "")
    set(filters "")
    foreach(case IN LISTS A_CASES)
      list(APPEND tests ${name}_${case})
      string(REPLACE "*" "${case}" filter "${A_FILTER}")
      list(APPEND filters ${filter})
    endforeach()
  endif()
  foreach(test filter IN ZIP_LISTS tests filters)
    add_test(NAME ${test}
      COMMAND ${KIV_XVFB_RUN} -a -s "-screen 0 1600x1000x24"
              /usr/bin/env ${KIV_TEST_ENV} QT_QPA_PLATFORM=xcb ${A_ENV}
              $<TARGET_FILE:${A_PROGRAM}> --gtest_filter=${filter}
              --gtest_also_run_disabled_tests)
    # xvfb-run -a races for a free display number when started in parallel.
    set_tests_properties(${test} PROPERTIES TIMEOUT 300 RESOURCE_LOCK xvfb)
  endforeach()
endfunction()
