# Cross-building for Linux aarch64 with Debian's g++-aarch64-linux-gnu. The
# arm64 Debian root that tools/aarch64-root makes is the sysroot: ISA-L,
# libcrypto, simdjson and the Python headers come from there; the C library
# and the C++ runtime from the cross compiler's own arm64 packages, which it
# searches first (glibc 2.36 and g++ 12, as in the root).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

get_filename_component(CMAKE_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build/aarch64/root ABSOLUTE)

# pkg-config reads the root's .pc files and prefixes their paths with the root.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig)

# The root's Python 3.11: its headers (whose pyconfig.h is the arm64 one).
set(Python_INCLUDE_DIR ${CMAKE_SYSROOT}/usr/include/python3.11)

set(CMAKE_FIND_ROOT_PATH ${CMAKE_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
