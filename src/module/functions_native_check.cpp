// Compiled into the native library, whose include path has no Python.h: an
// operation of the function table that touched the interpreter would not
// build, which is what makes running it with the lock released safe.
#include "module/functions.hpp"
