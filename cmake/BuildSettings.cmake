# Build settings that the launcher and the self-updater share at compile time. There is no
# run-time override of any of them: a release is configured with the publisher's values.
set(LUMVIK_LAUNCHER_VERSION "0.3.0.10" CACHE STRING "Built-in launcher version (four dotted numbers)")
option(LUMVIK_TEST_HOOKS "Build the test seams (development and test builds only)" OFF)

if(NOT LUMVIK_LAUNCHER_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "LUMVIK_LAUNCHER_VERSION must be four dotted numbers, not \"${LUMVIK_LAUNCHER_VERSION}\"")
endif()

# A development build talks to a stand-in host on this machine; a release build names its host.
if(LUMVIK_TEST_HOOKS AND NOT DEFINED CACHE{LUMVIK_UPDATE_HOST})
  set(LUMVIK_UPDATE_HOST "localhost" CACHE STRING "Publisher's update host (name only, no scheme or port)")
endif()
if(NOT LUMVIK_UPDATE_HOST)
  message(FATAL_ERROR "A build without LUMVIK_TEST_HOOKS has no default update host: set LUMVIK_UPDATE_HOST")
endif()
if(NOT LUMVIK_UPDATE_HOST MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$")
  message(FATAL_ERROR "LUMVIK_UPDATE_HOST must be a bare host name, not \"${LUMVIK_UPDATE_HOST}\"")
endif()

if(LUMVIK_TEST_HOOKS)
  set(LUMVIK_TEST_HOOKS_VALUE 1)
else()
  set(LUMVIK_TEST_HOOKS_VALUE 0)
endif()
configure_file(${PROJECT_SOURCE_DIR}/common/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/common/build_settings.h @ONLY)
add_library(lumvik_build_settings INTERFACE)
target_include_directories(lumvik_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
