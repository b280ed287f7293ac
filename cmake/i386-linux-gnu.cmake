# Toolchain file for a 32-bit x86 build on a 64-bit Debian: the native gcc
# with -m32 (g++-multilib) and the :i386 packages of Debian's multiarch.
#   cmake -S . -B build/i386 --toolchain cmake/i386-linux-gnu.cmake
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
