# The Python headers for a module cross-built for another host, where there
# is no interpreter of that host: the stable ABI's declarations come from the
# Python 3.11 headers of this machine, with the other host's pyconfig.h
# (PYCONFIG) in place of this one's. Sets QUILLET_PYTHON_INCLUDE.
set(QUILLET_PYTHON_HEADERS /usr/include/python3.11 CACHE PATH "Python 3.11 headers to build a cross-built module against")

# Python.h includes "pyconfig.h" in quotes, which finds the file beside it
# first: the headers are copied without it, and the other host's put in its place.
function(quillet_cross_python_headers pyconfig)
  set(include ${CMAKE_BINARY_DIR}/python-include)
  file(COPY ${QUILLET_PYTHON_HEADERS}/ DESTINATION ${include} PATTERN pyconfig.h EXCLUDE)
  configure_file(${pyconfig} ${include}/pyconfig.h COPYONLY)
  set(QUILLET_PYTHON_INCLUDE ${include} PARENT_SCOPE)
endfunction()
