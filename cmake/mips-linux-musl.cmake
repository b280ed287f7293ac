# Toolchain file for the ath79 ABI: MIPS32r2 big-endian soft-float on musl,
# compiled by the zig drivers and linked against the sysroot that
# scripts/build-mips puts in VANTREL_MIPS_ROOT (its work directory).
#   cmake -S . -B build/mips/product --toolchain cmake/mips-linux-musl.cmake \
#         -DVANTREL_MIPS_ROOT=$PWD/build/mips
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)
if(NOT VANTREL_MIPS_ROOT)
  message(FATAL_ERROR "cmake/mips-linux-musl.cmake: set VANTREL_MIPS_ROOT to the work directory of scripts/build-mips")
endif()
# try_compile projects read this file again and need the root too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTREL_MIPS_ROOT)
set(CMAKE_C_COMPILER ${VANTREL_MIPS_ROOT}/bin/cc)
set(CMAKE_CXX_COMPILER ${VANTREL_MIPS_ROOT}/bin/c++)
set(CMAKE_AR ${VANTREL_MIPS_ROOT}/bin/ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VANTREL_MIPS_ROOT}/bin/ranlib CACHE FILEPATH "")
# Libraries, headers and packages come from the sysroot and the prefixes
# inside the work directory (CMAKE_PREFIX_PATH), never from the machine's
# own x86-64 ones: a path inside a root is taken as it is, any other is
# looked for inside the roots.
set(CMAKE_FIND_ROOT_PATH ${VANTREL_MIPS_ROOT}/sysroot ${VANTREL_MIPS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${VANTREL_MIPS_ROOT}/sysroot/usr/lib/pkgconfig)
# A test runs in a user namespace whose binfmt_misc starts MIPS executables
# under qemu, so that what it starts in turn (itself again, the tool) runs
# too.
get_filename_component(vantrel_mips_binfmt ${CMAKE_CURRENT_LIST_DIR}/../tests/support/mips_binfmt ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${vantrel_mips_binfmt} ${VANTREL_MIPS_ROOT}/sysroot)
