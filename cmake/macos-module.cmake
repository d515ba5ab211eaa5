# The module for macOS, cross-built with zig (tools/build-macos). There is no
# macOS interpreter here: the stable ABI's declarations come from this
# machine's Python headers with the macOS pyconfig.h of src/module/macos, and
# the interpreter's functions stay undefined, to be found in the process
# that loads the module (-undefined dynamic_lookup), as for every macOS
# extension. Everything else comes from libSystem, and zig's C++ runtime is
# linked in statically.
# A call newer than the oldest macOS the wheels name fails the build.
target_compile_options(quillet_ops PRIVATE -Werror=unguarded-availability)

include(cmake/cross-python-headers.cmake)
quillet_cross_python_headers(${CMAKE_SOURCE_DIR}/src/module/macos/pyconfig.h)

# A dylib rather than a bundle, which zig does not link (it drops -bundle);
# the interpreter loads either alike.
set(CMAKE_SHARED_MODULE_CREATE_CXX_FLAGS -shared)
add_library(quillet_core MODULE ${QUILLET_MODULE_SOURCES})
target_include_directories(quillet_core PRIVATE ${QUILLET_PYTHON_INCLUDE})
target_compile_definitions(quillet_core PRIVATE Py_LIMITED_API=0x030B0000)
target_compile_options(quillet_core PRIVATE -Wall -Wextra)
target_link_libraries(quillet_core PRIVATE quillet_ops)
target_link_options(quillet_core PRIVATE -undefined dynamic_lookup -Wl,-dead_strip -s)
set_target_properties(quillet_core PROPERTIES
  PREFIX "" OUTPUT_NAME __init__ SUFFIX .abi3.so
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/quillet_core)
