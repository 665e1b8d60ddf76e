# Project-wide build rules: warnings, Unicode Win32, static programs, tests through Wine.

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                        _WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000)
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Wall> $<$<COMPILE_LANGUAGE:C,CXX>:-Wextra>)
# GCC 12 takes some inlined std::string appends of short literals for overlapping copies of
# 2^63 bytes (a known false positive of its -Wrestrict at -O2); nothing of ours overlaps.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()
# Every program stands alone: no MinGW, libstdc++ or libgcrypt DLL may ship beside it, and the
# package library replaces the global operator new/delete, which must not meet a DLL runtime.
add_link_options(-static -static-libgcc -static-libstdc++)

include(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.cmake)

# Windows programs run under wine64 in a private prefix inside the build folder.
set(LUMVIK_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(LUMVIK_WINE_DIR ${CMAKE_CURRENT_LIST_DIR}/wine)
set(LUMVIK_PYTHON /usr/bin/python3 CACHE FILEPATH "Python with pytest and cryptography (Debian's)")
# The keeper that holds the session's Wine desktop open; wine-run starts it, the build makes it.
set(LUMVIK_WINE_KEEPER ${CMAKE_BINARY_DIR}/wine-keeper.exe)
add_executable(lumvik_wine_keeper ${CMAKE_CURRENT_LIST_DIR}/wine/wine-keeper.c)
set_target_properties(lumvik_wine_keeper PROPERTIES OUTPUT_NAME wine-keeper
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_options(lumvik_wine_keeper PRIVATE -municode -mwindows -s)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# Programs land in one folder, as they do in the launcher folder.
set(LUMVIK_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${LUMVIK_BIN_DIR})

# lumvik_library(<name> SOURCES ... DEPS ...): one static library per folder.
function(lumvik_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_DEPS})
endfunction()

# A GoogleTest entry passes only on the line that says its tests passed: a process ended from
# outside (exit 0 or 1 and no output) has no such line. That makes ctest ignore the exit code,
# so wine-run names a non-zero one (LUMVIK_WINE_RUN_EXIT_LINE) and that line fails the entry, as
# does a failed test among several.
set(LUMVIK_GTEST_PASSED "\\[  PASSED  \\] [1-9][0-9]* tests?\\.")
set(LUMVIK_GTEST_FAILED "\\[  FAILED  \\]|wine-run: .* ended with exit code")
set(LUMVIK_GTEST_ENDS PASS_REGULAR_EXPRESSION ${LUMVIK_GTEST_PASSED}
                      FAIL_REGULAR_EXPRESSION ${LUMVIK_GTEST_FAILED}
                      ENVIRONMENT LUMVIK_WINE_RUN_EXIT_LINE=1)

# lumvik_gtest(<name> SOURCES ... DEPS ...): a GoogleTest program run by ctest under Wine,
# each test its own ctest entry (prefixed by the program's name so suites never collide).
# RESOURCE_LOCK <name>: the program's tests run one at a time with every other holder of it.
include(GoogleTest)
function(lumvik_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT;RESOURCE_LOCK" "SOURCES;DEPS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  set(_lock)
  if(T_RESOURCE_LOCK)
    set(_lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
  target_link_libraries(${name} PRIVATE ${T_DEPS} lumvik_gtest_main)
  target_link_options(${name} PRIVATE -municode)
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST
                       DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${T_TIMEOUT} ${_lock} ${LUMVIK_GTEST_ENDS})
endfunction()

# lumvik_test_program(<name> SOURCES ... [DEPS ...] [OUTPUT_NAME n] [NARROW_MAIN] [STRIP]): a
# helper program that tests start (probe, stand-in, fake), placed beside the test programs.
# Helpers enter through wmain unless NARROW_MAIN says they take main.
function(lumvik_test_program name)
  cmake_parse_arguments(H "NARROW_MAIN;STRIP" "OUTPUT_NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${H_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
  if(H_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${H_OUTPUT_NAME})
  endif()
  if(H_DEPS)
    target_link_libraries(${name} PRIVATE ${H_DEPS})
  endif()
  if(NOT H_NARROW_MAIN)
    target_link_options(${name} PRIVATE -municode)
  endif()
  if(H_STRIP)
    target_link_options(${name} PRIVATE -s)
  endif()
endfunction()

# lumvik_pytest(<name> <folder or test ids>... [TIMEOUT s] [COST c] [OWN_LOOPBACK]): an end-to-end
# suite that drives the real programs. A long one gets a COST (about its seconds) so that ctest
# starts it among the first instead of leaving it to set the end of the run. OWN_LOOPBACK: it
# listens on port 443.
function(lumvik_pytest name)
  cmake_parse_arguments(P "OWN_LOOPBACK" "TIMEOUT;COST" "" ${ARGN})
  if(NOT P_TIMEOUT)
    set(P_TIMEOUT 600)
  endif()
  # A suite that listens on a fixed port gets a loopback of its own, so its peers run beside it.
  # Where namespaces are not allowed, the holders of the port take turns.
  set(_wrap)
  if(P_OWN_LOOPBACK AND LUMVIK_OWN_LOOPBACK)
    set(_wrap ${PROJECT_SOURCE_DIR}/scripts/own-loopback)
  endif()
  add_test(NAME ${name}
           COMMAND ${_wrap} ${LUMVIK_PYTHON} -m pytest -q -p no:cacheprovider --tb=short ${P_UNPARSED_ARGUMENTS}
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests)
  if(P_COST)
    set_tests_properties(${name} PROPERTIES COST ${P_COST})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${P_TIMEOUT}
    ENVIRONMENT "LUMVIK_BUILD=${CMAKE_BINARY_DIR};LUMVIK_BIN=${LUMVIK_BIN_DIR};WINEPREFIX=${LUMVIK_WINEPREFIX};LUMVIK_WINE_RUN=${CMAKE_BINARY_DIR}/wine-run;PYTHONDONTWRITEBYTECODE=1")
  if(P_OWN_LOOPBACK AND NOT LUMVIK_OWN_LOOPBACK)
    set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK port443)
  endif()
endfunction()

# Whether this machine lets a suite have a network namespace of its own (scripts/own-loopback).
execute_process(COMMAND unshare -n ip link set lo up RESULT_VARIABLE _unshare_result OUTPUT_QUIET ERROR_QUIET)
if(_unshare_result EQUAL 0)
  set(LUMVIK_OWN_LOOPBACK TRUE)
else()
  set(LUMVIK_OWN_LOOPBACK FALSE)
  message(STATUS "No network namespaces here: the suites on port 443 run one after the other")
endif()

# The test CA lives beside the prefix, made before the prefix so the prefix trusts it.
set(LUMVIK_TEST_CA_DIR ${CMAKE_BINARY_DIR}/test-ca)
execute_process(COMMAND ${LUMVIK_PYTHON} ${PROJECT_SOURCE_DIR}/tests/standins/make_test_ca.py
                        ${LUMVIK_TEST_CA_DIR}
                RESULT_VARIABLE _ca_result)
if(NOT _ca_result EQUAL 0)
  message(FATAL_ERROR "could not make the test CA in ${LUMVIK_TEST_CA_DIR}")
endif()
