# Finds the router's libraries as a router's build system does: libuci,
# libubox, libuclient, libecdsautil and libuecc, installed where
# CMAKE_PREFIX_PATH and PKG_CONFIG_PATH point (an OpenWrt SDK's staging
# directory, or the prefix scripts/build-real-libraries fills). The target
# vantrel_platform carries their include paths and libraries.

find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUECC QUIET IMPORTED_TARGET GLOBAL libuecc)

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

set(vantrel_missing "")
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
if(NOT LIBUECC_FOUND)
  list(APPEND vantrel_missing "libuecc (pkg-config)")
endif()
if(vantrel_missing)
  list(JOIN vantrel_missing ", " vantrel_missing_text)
  message(FATAL_ERROR "The router's libraries were not found: ${vantrel_missing_text}. "
                      "Set CMAKE_PREFIX_PATH and PKG_CONFIG_PATH to where they are installed, "
                      "or build them with scripts/build.")
endif()

message(STATUS "vantrel-fetch: libraries ${VANTREL_UCI_LIBRARY}, ${VANTREL_UBOX_LIBRARY}, "
               "${VANTREL_UCLIENT_LIBRARY}, libecdsautil ${ECDSAUTIL_VERSION}, libuecc ${LIBUECC_VERSION}")
add_library(vantrel_platform INTERFACE)
# As system headers: libubox's utils.h defines macros (__constructor,
# __destructor) that the C++ standard library's headers then expand, and
# the warnings that gives are the libraries' own, not the product's.
target_include_directories(vantrel_platform SYSTEM INTERFACE
  ${VANTREL_UCI_INCLUDE_DIR} ${VANTREL_UBOX_INCLUDE_DIR} ${VANTREL_UCLIENT_INCLUDE_DIR})
target_link_libraries(vantrel_platform INTERFACE
  ${VANTREL_UCLIENT_LIBRARY} ${VANTREL_UBOX_LIBRARY} ${VANTREL_UCI_LIBRARY}
  PkgConfig::ECDSAUTIL PkgConfig::LIBUECC)
