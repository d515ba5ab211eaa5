/* The interpreter's build configuration as CPython for macOS (arm64 and
   x86-64) has it, as far as the stable ABI's headers read it: enough to
   compile the module with zig against the headers of another host. The
   interpreter's functions and data stay undefined in the module and are
   found in the process that loads it (-undefined dynamic_lookup). */
#ifndef Py_CONFIG_H
#define Py_CONFIG_H

#if !defined(__APPLE__) || !defined(__LP64__) || !(defined(__aarch64__) || defined(__x86_64__))
#error "this configuration is for macOS on arm64 or x86-64 only"
#endif

#define Py_ENABLE_SHARED 1
#define WITH_THREAD

/* LP64. */
#define SIZEOF_SHORT 2
#define SIZEOF_INT 4
#define SIZEOF_LONG 8
#define SIZEOF_LONG_LONG 8
#define SIZEOF_FLOAT 4
#define SIZEOF_DOUBLE 8
#define SIZEOF_VOID_P 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_UINTPTR_T 8
#define SIZEOF_TIME_T 8
#define SIZEOF_OFF_T 8
#define SIZEOF_PID_T 4
#define SIZEOF_PTHREAD_T 8
#define SIZEOF_WCHAR_T 4
#define SIZEOF__BOOL 1
#define ALIGNOF_LONG 8
#define ALIGNOF_SIZE_T 8
#define HAVE_LONG_LONG 1
#define HAVE_SSIZE_T 1

#define HAVE_STDDEF_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TIME_H 1
#define HAVE_SYS_SELECT_H 1
#define HAVE_UNISTD_H 1
#define HAVE_WCHAR_H 1
#define DOUBLE_IS_LITTLE_ENDIAN_IEEE754 1

#endif /* Py_CONFIG_H */
