# Chooses, once at configure time, which libraries the product links:
#   system: the installed libuci, libubox, libuclient, libecdsautil, libuecc
#   host:   the stand-ins under host/, on libcurl, nettle and libuecc
# VANTREL_PLATFORM=auto picks system when all of them are found.
# Either way the target vantrel_platform carries the include paths and
# libraries, so the product code is the same for both.

set(VANTREL_PLATFORM auto CACHE STRING "Libraries to link: auto, system or host")
set_property(CACHE VANTREL_PLATFORM PROPERTY STRINGS auto system host)
if(NOT VANTREL_PLATFORM MATCHES "^(auto|system|host)$")
  message(FATAL_ERROR "VANTREL_PLATFORM must be auto, system or host, not '${VANTREL_PLATFORM}'")
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUECC REQUIRED IMPORTED_TARGET GLOBAL libuecc)

set(vantrel_missing "")
if(NOT VANTREL_PLATFORM STREQUAL "host")
  # libuci, libubox and libuclient ship no pkg-config files.
  find_path(VANTREL_UCI_INCLUDE_DIR uci.h)
  find_library(VANTREL_UCI_LIBRARY uci)
  find_path(VANTREL_UBOX_INCLUDE_DIR libubox/uloop.h)
  find_library(VANTREL_UBOX_LIBRARY ubox)
  find_path(VANTREL_UCLIENT_INCLUDE_DIR libubox/uclient.h)
  find_library(VANTREL_UCLIENT_LIBRARY uclient)
  # libecdsautil keeps its headers in a versioned directory that only its
  # pkg-config file names. Before 0.4.1 it verified a signature with r or s
  # zero under every key (CVE-2022-24884); the product refuses those itself,
  # but a library that old is not to be linked.
  pkg_check_modules(ECDSAUTIL QUIET IMPORTED_TARGET GLOBAL "ecdsautil>=0.4.1")

  foreach(var VANTREL_UCI_INCLUDE_DIR VANTREL_UCI_LIBRARY
              VANTREL_UBOX_INCLUDE_DIR VANTREL_UBOX_LIBRARY
              VANTREL_UCLIENT_INCLUDE_DIR VANTREL_UCLIENT_LIBRARY)
    if(NOT ${var})
      list(APPEND vantrel_missing ${var})
    endif()
  endforeach()
  if(NOT ECDSAUTIL_FOUND)
    list(APPEND vantrel_missing "ecdsautil 0.4.1 or later (pkg-config)")
  endif()
endif()

if(VANTREL_PLATFORM STREQUAL "system" AND vantrel_missing)
  list(JOIN vantrel_missing ", " vantrel_missing_text)
  message(FATAL_ERROR "VANTREL_PLATFORM=system, but these were not found: ${vantrel_missing_text}. "
                      "Set CMAKE_PREFIX_PATH and PKG_CONFIG_PATH to where they are installed.")
endif()

add_library(vantrel_platform INTERFACE)
if(VANTREL_PLATFORM STREQUAL "host" OR vantrel_missing)
  set(VANTREL_HOST_BUILD ON)
  message(STATUS "vantrel-fetch: host build (stand-ins in host/ on libcurl, nettle and libuecc)")
  add_subdirectory(${PROJECT_SOURCE_DIR}/host ${PROJECT_BINARY_DIR}/host)
  target_link_libraries(vantrel_platform INTERFACE
    host_uci host_ubox host_uclient host_ecdsautil PkgConfig::LIBUECC)
else()
  set(VANTREL_HOST_BUILD OFF)
  message(STATUS "vantrel-fetch: system libraries build (${VANTREL_UCI_LIBRARY}, ${VANTREL_UBOX_LIBRARY}, "
                 "${VANTREL_UCLIENT_LIBRARY}, libecdsautil ${ECDSAUTIL_VERSION}, libuecc ${LIBUECC_VERSION})")
  # As system headers: libubox's utils.h defines macros (__constructor,
  # __destructor) that the C++ standard library's headers then expand, and
  # the warnings that gives are the libraries' own, not the product's.
  target_include_directories(vantrel_platform SYSTEM INTERFACE
    ${VANTREL_UCI_INCLUDE_DIR} ${VANTREL_UBOX_INCLUDE_DIR} ${VANTREL_UCLIENT_INCLUDE_DIR})
  target_link_libraries(vantrel_platform INTERFACE
    ${VANTREL_UCLIENT_LIBRARY} ${VANTREL_UBOX_LIBRARY} ${VANTREL_UCI_LIBRARY}
    PkgConfig::ECDSAUTIL PkgConfig::LIBUECC)
endif()
