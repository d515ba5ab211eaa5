# The module for Windows, cross-built. There is no Windows interpreter here:
# the stable ABI's declarations come from the Python headers of this machine
# with the Windows pyconfig.h of src/module/windows, and python3.dll's import
# library is made from src/module/windows/python3.def, which lists exactly
# what the module takes from the interpreter.
include(cmake/cross-python-headers.cmake)
quillet_cross_python_headers(${CMAKE_SOURCE_DIR}/src/module/windows/pyconfig.h)

set(QUILLET_PYTHON3_DEF ${CMAKE_SOURCE_DIR}/src/module/windows/python3.def)
set(QUILLET_PYTHON3_LIB ${CMAKE_BINARY_DIR}/libpython3.dll.a)
add_custom_command(OUTPUT ${QUILLET_PYTHON3_LIB}
  COMMAND ${CMAKE_DLLTOOL} --input-def ${QUILLET_PYTHON3_DEF} --dllname python3.dll --output-lib ${QUILLET_PYTHON3_LIB}
  DEPENDS ${QUILLET_PYTHON3_DEF} VERBATIM)
add_custom_target(quillet_python3_import DEPENDS ${QUILLET_PYTHON3_LIB})

add_library(quillet_core MODULE ${QUILLET_MODULE_SOURCES})
add_dependencies(quillet_core quillet_python3_import)
target_include_directories(quillet_core PRIVATE ${QUILLET_PYTHON_INCLUDE})
target_compile_definitions(quillet_core PRIVATE Py_LIMITED_API=0x030B0000)
target_compile_options(quillet_core PRIVATE -Wall -Wextra)
target_link_libraries(quillet_core PRIVATE quillet_ops ${QUILLET_PYTHON3_LIB})
# The C++ runtime linked in, so that only system DLLs and python3.dll are
# imported; only what is marked for export (PyInit_quillet_core) is exported.
target_link_options(quillet_core PRIVATE -static -s -Wl,--exclude-all-symbols)
set_target_properties(quillet_core PROPERTIES
  PREFIX "" OUTPUT_NAME __init__ SUFFIX .pyd
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/quillet_core)
