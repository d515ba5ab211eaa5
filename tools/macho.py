#!/usr/bin/env python3
"""64-bit Mach-O files (macOS objects and dylibs), read as far as the macOS
build and its link check need: the header, the libraries loaded, the oldest
macOS named, the symbol table, what dyld binds and what it exports.

tools/macho.py hide ARCHIVE OUT AR: writes the static library ARCHIVE to OUT
with every symbol its objects define made private extern (hidden): still
linked between the objects of one module, never exported from it. AR is the
archiver that unpacks and packs it (zig ar)."""
import pathlib
import struct
import subprocess
import sys
import tempfile
from dataclasses import dataclass

MH_MAGIC_64 = 0xFEEDFACF
CPU_TYPES = {0x01000007: "x86_64", 0x0100000C: "arm64"}
LC_SYMTAB = 0x2
LC_LOAD_DYLIBS = {0xC, 0x20, 0x80000018, 0x8000001F, 0x80000023}  # load, lazy, weak, reexport, upward
LC_BUILD_VERSION = 0x32
LC_DYLD_INFO, LC_DYLD_INFO_ONLY = 0x22, 0x80000022
LC_DYLD_EXPORTS_TRIE = 0x80000033
LC_DYLD_CHAINED_FIXUPS = 0x80000034
PLATFORM_MACOS = 1
N_STAB, N_PEXT, N_TYPE, N_EXT = 0xE0, 0x10, 0x0E, 0x01
N_UNDF, N_SECT = 0x0, 0xE
# Library ordinals that name no library: dyld looks the name up in every
# image loaded (flat), in the main program, or among weak definitions.
FLAT_LOOKUP, MAIN_EXECUTABLE, WEAK_LOOKUP = -2, -1, -3


@dataclass
class Symbol:
    name: str
    type: int
    value: int
    offset: int  # of its nlist entry in the file

    @property
    def undefined(self):
        return not self.type & N_STAB and self.type & N_TYPE == N_UNDF and self.type & N_EXT and not self.value

    @property
    def defined_external(self):
        """Defined here and visible to the static linker: a section's symbol or a common one."""
        if self.type & N_STAB or not self.type & N_EXT:
            return False
        return self.type & N_TYPE == N_SECT or (self.type & N_TYPE == N_UNDF and self.value != 0)


def _cstring(data, offset):
    return data[offset:data.index(b"\0", offset)].decode()


def _uleb(data, offset):
    value = shift = 0
    while True:
        byte = data[offset]
        offset += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, offset


def architecture(data):
    magic, cputype = struct.unpack_from("<Ii", data, 0)
    if magic != MH_MAGIC_64:
        raise ValueError("not a 64-bit little-endian Mach-O file")
    return CPU_TYPES.get(cputype & 0xFFFFFFFF, hex(cputype))


def file_type(data):
    return struct.unpack_from("<I", data, 12)[0]


def commands(data):
    """(command, offset) of each load command."""
    architecture(data)
    count = struct.unpack_from("<I", data, 16)[0]
    offset = 32
    for _ in range(count):
        command, size = struct.unpack_from("<II", data, offset)
        yield command, offset
        offset += size


def dylibs(data):
    """The install names of the libraries the file loads, in order: a
    binding's library ordinal counts from 1 in this list."""
    return [_cstring(data, offset + struct.unpack_from("<I", data, offset + 8)[0])
            for command, offset in commands(data) if command in LC_LOAD_DYLIBS]


def oldest_macos(data):
    """The oldest macOS the file names (LC_BUILD_VERSION), as "major.minor"."""
    for command, offset in commands(data):
        if command == LC_BUILD_VERSION:
            platform, minos = struct.unpack_from("<II", data, offset + 8)
            if platform == PLATFORM_MACOS:
                return f"{minos >> 16}.{(minos >> 8) & 0xFF}"
    return None


def symbols(data):
    for command, offset in commands(data):
        if command == LC_SYMTAB:
            symoff, count, stroff, _ = struct.unpack_from("<IIII", data, offset + 8)
            for index in range(count):
                entry = symoff + 16 * index
                strx, n_type, _, _, value = struct.unpack_from("<IBBhQ", data, entry)
                yield Symbol(_cstring(data, stroff + strx), n_type, value, entry)


def _bind_opcodes(data, start, size):
    """(library ordinal, name) of each binding in dyld's bind opcodes."""
    ordinal, name, offset, end = 0, None, start, start + size
    while offset < end:
        opcode, immediate = data[offset] & 0xF0, data[offset] & 0x0F
        offset += 1
        if opcode == 0x10:  # SET_DYLIB_ORDINAL_IMM
            ordinal = immediate
        elif opcode == 0x20:  # SET_DYLIB_ORDINAL_ULEB
            ordinal, offset = _uleb(data, offset)
        elif opcode == 0x30:  # SET_DYLIB_SPECIAL_IMM: a negative ordinal
            ordinal = immediate - 16 if immediate else 0
        elif opcode == 0x40:  # SET_SYMBOL_TRAILING_FLAGS_IMM
            name = _cstring(data, offset)
            offset += len(name.encode()) + 1
        elif opcode in (0x60, 0x70, 0x80):  # addend, segment and offset, address step: one number
            _, offset = _uleb(data, offset)
        elif opcode == 0xA0:  # DO_BIND_ADD_ADDR_ULEB
            _, offset = _uleb(data, offset)
            yield ordinal, name
        elif opcode == 0xC0:  # DO_BIND_ULEB_TIMES_SKIPPING_ULEB: two numbers
            _, offset = _uleb(data, offset)
            _, offset = _uleb(data, offset)
            yield ordinal, name
        elif opcode in (0x90, 0xB0):  # DO_BIND, DO_BIND_ADD_ADDR_IMM_SCALED
            yield ordinal, name
        elif opcode not in (0x00, 0x50):  # DONE (also ends each lazy binding), SET_TYPE_IMM
            raise ValueError(f"bind opcode {opcode:#x} is not read here")


def _chained_imports(data, start):
    _, _, imports, names, count, form, _ = struct.unpack_from("<7I", data, start)
    width = {1: 4, 2: 8, 3: 16}[form]
    for index in range(count):
        entry = start + imports + width * index
        if form == 3:
            word = struct.unpack_from("<Q", data, entry)[0]
            ordinal, name = word & 0xFFFF, word >> 32
            ordinal = ordinal - 0x10000 if ordinal >= 0xFFF0 else ordinal
        else:
            word = struct.unpack_from("<I", data, entry)[0]
            ordinal, name = word & 0xFF, word >> 9
            ordinal = ordinal - 0x100 if ordinal >= 0xF0 else ordinal
        yield ordinal, _cstring(data, start + names + name)


def bindings(data):
    """(library ordinal, name) of every name dyld binds in the file, from its
    bind opcodes (regular and lazy) or its chained fixups."""
    for command, offset in commands(data):
        if command in (LC_DYLD_INFO, LC_DYLD_INFO_ONLY):
            bind, bind_size, _, _, lazy, lazy_size = struct.unpack_from("<6I", data, offset + 16)
            yield from _bind_opcodes(data, bind, bind_size)
            yield from _bind_opcodes(data, lazy, lazy_size)
        elif command == LC_DYLD_CHAINED_FIXUPS:
            yield from _chained_imports(data, struct.unpack_from("<I", data, offset + 8)[0])


def _trie(data, start, node, prefix):
    size, offset = _uleb(data, start + node)
    if size:
        yield prefix
    offset += size
    children = data[offset]
    offset += 1
    for _ in range(children):
        label = _cstring(data, offset)
        child, offset = _uleb(data, offset + len(label.encode()) + 1)
        yield from _trie(data, start, child, prefix + label)


def exports(data):
    """The names dyld exports from the file (its export trie)."""
    for command, offset in commands(data):
        if command in (LC_DYLD_INFO, LC_DYLD_INFO_ONLY):
            start, size = struct.unpack_from("<II", data, offset + 40)
        elif command == LC_DYLD_EXPORTS_TRIE:
            start, size = struct.unpack_from("<II", data, offset + 8)
        else:
            continue
        return sorted(_trie(data, start, 0, "")) if size else []
    return []


def hidden(data):
    """The object `data` with every symbol it defines made private extern."""
    patched = bytearray(data)
    for symbol in symbols(data):
        if symbol.defined_external:
            patched[symbol.offset + 4] |= N_PEXT
    return bytes(patched)


def hide(archive, out, ar):
    ar = str(pathlib.Path(ar).resolve()) if "/" in ar else ar  # it runs in a folder of its own
    with tempfile.TemporaryDirectory() as work:
        members = subprocess.run([ar, "t", str(pathlib.Path(archive).resolve())], capture_output=True, text=True,
                                 check=True).stdout.split()
        if len(set(members)) != len(members):
            raise ValueError(f"{archive} holds two members of one name")
        subprocess.run([ar, "x", str(pathlib.Path(archive).resolve())], cwd=work, check=True)
        for member in members:
            path = pathlib.Path(work, member)
            path.write_bytes(hidden(path.read_bytes()))
        pathlib.Path(out).unlink(missing_ok=True)
        subprocess.run([ar, "crs", str(pathlib.Path(out).resolve()), *members], cwd=work, check=True)


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] != "hide":
        sys.exit("usage: tools/macho.py hide ARCHIVE OUT AR")
    hide(*sys.argv[2:])
