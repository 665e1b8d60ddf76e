# Build settings that the launcher and the self-updater share at compile time. There is no
# run-time override of any of them: a release is configured with the publisher's values.
set(LUMVIK_LAUNCHER_VERSION "0.3.0.10" CACHE STRING "Built-in launcher version (four dotted numbers)")
option(LUMVIK_TEST_HOOKS "Build the test seams (development and test builds only)" OFF)

include(${CMAKE_CURRENT_LIST_DIR}/LauncherVersion.cmake)
lumvik_require_launcher_version(LUMVIK_LAUNCHER_VERSION "${LUMVIK_LAUNCHER_VERSION}")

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

# The catalog-signing public key: a file holding its standard base64 form on one line. The
# development build uses the committed TEST ONLY key; a release build must name the publisher's.
set(LUMVIK_TEST_CATALOG_PUBKEY_FILE ${PROJECT_SOURCE_DIR}/tests/keys/catalog-test-only.pub)
if(LUMVIK_TEST_HOOKS AND NOT DEFINED CACHE{LUMVIK_CATALOG_PUBKEY_FILE})
  set(LUMVIK_CATALOG_PUBKEY_FILE ${LUMVIK_TEST_CATALOG_PUBKEY_FILE} CACHE FILEPATH
      "File with the catalog-signing public key (standard base64, one line)")
endif()
if(NOT LUMVIK_CATALOG_PUBKEY_FILE)
  message(FATAL_ERROR "A build without LUMVIK_TEST_HOOKS has no default catalog key: set LUMVIK_CATALOG_PUBKEY_FILE")
endif()
if(NOT EXISTS "${LUMVIK_CATALOG_PUBKEY_FILE}")
  message(FATAL_ERROR "LUMVIK_CATALOG_PUBKEY_FILE names no file: ${LUMVIK_CATALOG_PUBKEY_FILE}")
endif()
file(READ "${LUMVIK_CATALOG_PUBKEY_FILE}" LUMVIK_CATALOG_PUBKEY)
string(STRIP "${LUMVIK_CATALOG_PUBKEY}" LUMVIK_CATALOG_PUBKEY)
if(NOT LUMVIK_CATALOG_PUBKEY MATCHES "^[A-Za-z0-9+/]+=?$" OR NOT LUMVIK_CATALOG_PUBKEY MATCHES "^.+=$")
  message(FATAL_ERROR "LUMVIK_CATALOG_PUBKEY_FILE must hold a 32-byte key as base64 (44 characters)")
endif()
string(LENGTH "${LUMVIK_CATALOG_PUBKEY}" _key_length)
if(NOT _key_length EQUAL 44)
  message(FATAL_ERROR "LUMVIK_CATALOG_PUBKEY_FILE must hold a 32-byte key as base64 (44 characters)")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${LUMVIK_CATALOG_PUBKEY_FILE}")

if(LUMVIK_TEST_HOOKS)
  set(LUMVIK_TEST_HOOKS_VALUE 1)
else()
  set(LUMVIK_TEST_HOOKS_VALUE 0)
endif()
configure_file(${PROJECT_SOURCE_DIR}/common/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/common/build_settings.h @ONLY)
add_library(lumvik_build_settings INTERFACE)
target_include_directories(lumvik_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)

# The version lives in one unit. lumvik_launcher_version_object(<name> <version>) makes that unit
# with another version as an object library: a program linked with its objects before the
# libraries carries that version (the archive's member defining the same names is not pulled).
function(lumvik_launcher_version_object name version)
  lumvik_require_launcher_version("The launcher version of ${name}" "${version}")
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/common/launcher_version.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_BINARY_DIR}/generated)
  target_compile_definitions(${name} PRIVATE LUMVIK_LAUNCHER_VERSION_TEXT="${version}")
endfunction()
add_library(lumvik_launcher_version STATIC ${PROJECT_SOURCE_DIR}/common/launcher_version.cpp)
target_include_directories(lumvik_launcher_version PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_compile_definitions(lumvik_launcher_version PRIVATE LUMVIK_LAUNCHER_VERSION_TEXT="${LUMVIK_LAUNCHER_VERSION}")
target_link_libraries(lumvik_build_settings INTERFACE lumvik_launcher_version)
