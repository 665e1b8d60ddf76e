# The launcher-version rule: the versions it lets through and those it refuses, and a configure
# with a part of ten digits stopped by it.
#   cmake -DCMAKE_COMMAND=... -DSOURCE_DIR=<top> -DSCRATCH=<folder> -P launcher_version_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/LauncherVersion.cmake)

set(failures "")
foreach(v 0.3.0.10 01.02.0.0 999999999.999999999.999999999.999999999)
  lumvik_launcher_version_problem("${v}" problem)
  if(problem)
    string(APPEND failures "refused ${v}: ${problem}\n")
  endif()
endforeach()
# Ten digits, 2^32 included; fewer or more than four parts; empty, signed or other parts.
foreach(v 0.3.0.1234567890 4294967296.0.0.0 0.3.0 0.3.0.10.1 0..0.10 0.3.0.x +0.3.0.10 " 0.3.0.10")
  lumvik_launcher_version_problem("${v}" problem)
  if(NOT problem)
    string(APPEND failures "let through \"${v}\"\n")
  endif()
endforeach()

file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH} -G Ninja
                        -DLUMVIK_LAUNCHER_VERSION=0.3.0.1234567890
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${SCRATCH})
string(REGEX REPLACE "[ \n]+" " " said "${err}")
if(rc EQUAL 0)
  string(APPEND failures "a configure with version 0.3.0.1234567890 succeeded\n")
elseif(NOT said MATCHES "LUMVIK_LAUNCHER_VERSION must be four dotted numbers of at most 9 digits each")
  string(APPEND failures "the configure failed for another reason: ${err}\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
