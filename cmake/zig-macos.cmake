# Cross-building for macOS with zig, which carries the macOS SDK's headers
# and libSystem's export list (libSystem.tbd): tools/build-macos makes the
# compiler wrappers named here (zig cc and zig c++ for one target) and
# passes their folder and the target.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${QUILLET_MACOS_ARCH})
set(CMAKE_C_COMPILER ${QUILLET_ZIG_WRAPPERS}/cc)
set(CMAKE_CXX_COMPILER ${QUILLET_ZIG_WRAPPERS}/c++)
set(CMAKE_AR ${QUILLET_ZIG_WRAPPERS}/ar)
set(CMAKE_RANLIB ${QUILLET_ZIG_WRAPPERS}/ranlib)
# The target names the oldest macOS itself (-target ARCH-macos.VERSION);
# CMake adds no -arch or -isysroot of its own.
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "")
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Toolchain files are read again by try_compile: pass the variables on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLET_MACOS_ARCH QUILLET_ZIG_WRAPPERS)
