"""Runs a program with some system calls refused, as a sandbox's seccomp
profile or an older kernel refuses them:

    python refuse_calls.py RULES -- PROGRAM ARGS...

RULES is JSON, a list of [call, errno name, flags or null]: the call fails
with that errno, only when its flags argument holds one of `flags` where
they are given. The filter is installed in this process, checked to take
effect, and kept by the program it then executes (filters survive exec).
Exit status 3: this system takes no filter (the reason on stderr)."""
import ctypes
import errno
import json
import os
import platform
import struct
import sys

# Per architecture: its audit identifier, and the numbers and flag-argument
# positions of the calls the tests refuse.
ARCHITECTURES = {
    "x86_64": (0xC000003E, {"openat2": (437, None), "linkat": (265, 4), "fsync": (74, None), "fsetxattr": (190, None),
                            "openat": (257, 2)}),
    "aarch64": (0xC00000B7, {"openat2": (437, None), "linkat": (37, 4), "fsync": (82, None), "fsetxattr": (7, None),
                             "openat": (56, 2)}),
}
# Arguments with which each call fails on its own with EBADF or EFAULT, so
# that the refusal shows; a flags argument is set to the rule's flags.
PROBES = {"openat2": [-100, 0, 0, 24], "linkat": [-1, 0, -1, 0, 0], "fsync": [-1], "fsetxattr": [-1, 0, 0, 0, 0],
          "openat": [-1, 0, 0, 0]}

BPF_LD_W_ABS, BPF_JEQ, BPF_JSET, BPF_RET = 0x20, 0x15, 0x45, 0x06
SECCOMP_RET_ALLOW, SECCOMP_RET_ERRNO = 0x7FFF0000, 0x00050000
PR_SET_SECCOMP, SECCOMP_MODE_FILTER, PR_SET_NO_NEW_PRIVS = 22, 2, 38
ARGS_OFFSET = 16  # struct seccomp_data: nr, arch, instruction pointer, then six 64-bit arguments


def program(arch, calls, rules):
    def op(code, k, jt=0, jf=0):
        return struct.pack("=HBBI", code, jt, jf, k)

    code = [op(BPF_LD_W_ABS, 4), op(BPF_JEQ, arch, 1, 0), op(BPF_RET, SECCOMP_RET_ALLOW)]
    for call, error, flags in rules:
        number, flags_at = calls[call]
        refuse = op(BPF_RET, SECCOMP_RET_ERRNO | getattr(errno, error))
        code.append(op(BPF_LD_W_ABS, 0))
        if flags is None:
            code += [op(BPF_JEQ, number, 0, 1), refuse]
        else:  # the low half of the flags argument (little-endian)
            code += [op(BPF_JEQ, number, 0, 3), op(BPF_LD_W_ABS, ARGS_OFFSET + 8 * flags_at),
                     op(BPF_JSET, flags, 0, 1), refuse]
    code.append(op(BPF_RET, SECCOMP_RET_ALLOW))
    return b"".join(code)


def install(rules):
    machine = platform.machine()
    if machine not in ARCHITECTURES:
        return f"no system call table for {machine}"
    arch, calls = ARCHITECTURES[machine]
    libc = ctypes.CDLL(None, use_errno=True)
    code = ctypes.create_string_buffer(program(arch, calls, rules))
    fprog = struct.pack("=HxxxxxxQ", len(code.raw) // 8, ctypes.addressof(code))
    ulong = ctypes.c_ulong
    if libc.prctl(PR_SET_NO_NEW_PRIVS, ulong(1), ulong(0), ulong(0), ulong(0)) != 0:
        return f"prctl(PR_SET_NO_NEW_PRIVS): {os.strerror(ctypes.get_errno())}"
    if libc.prctl(PR_SET_SECCOMP, ulong(SECCOMP_MODE_FILTER), ctypes.c_char_p(fprog), ulong(0), ulong(0)) != 0:
        return f"seccomp filters: {os.strerror(ctypes.get_errno())}"
    for call, error, flags in rules:
        args = list(PROBES[call])
        if flags is not None:
            args[calls[call][1]] = flags
        ctypes.set_errno(0)
        libc.syscall(ctypes.c_long(calls[call][0]), *(ctypes.c_long(a) for a in args))
        if ctypes.get_errno() != getattr(errno, error):
            sys.exit(f"the filter did not refuse {call}: {os.strerror(ctypes.get_errno())}")
    return None


def main():
    split = sys.argv.index("--")
    reason = install(json.loads(sys.argv[1]))
    if reason:
        print(reason, file=sys.stderr)
        sys.exit(3)
    os.execvp(sys.argv[split + 1], sys.argv[split + 1:])


if __name__ == "__main__":
    main()
