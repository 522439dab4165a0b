#!/usr/bin/python3
"""Counts the rows of the trusted-root table in Windows programs.

root_count_check.py NM PROGRAM=ROWS...

Finds Cert_TrustedRootTable with NM, reads the table from the program's
file (PE32 or PE32+) up to its row with no name, and fails unless each
program holds the given number of roots. The program a user starts must
hold the built-in root alone; a test program also holds the fixture root,
which shows that the table is read right.
"""
import struct
import subprocess
import sys


def sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic == 0x20B:
        base, pointer = struct.unpack_from("<Q", data, optional + 24)[0], 8
    elif magic == 0x10B:
        base, pointer = struct.unpack_from("<I", data, optional + 28)[0], 4
    else:
        raise ValueError("unknown optional header 0x%x" % magic)
    table = []
    at = optional + optional_size
    for i in range(count):
        vsize, rva, raw_size, raw = struct.unpack_from("<IIII", data, at + 40 * i + 8)
        table.append((rva, max(vsize, raw_size), raw))
    return base, pointer, table


def offset(table, base, va):
    rva = va - base
    for start, size, raw in table:
        if start <= rva < start + size:
            return raw + rva - start
    raise ValueError("address 0x%x is in no section" % va)


def roots(nm, program):
    symbols = subprocess.run([nm, program], check=True, capture_output=True, text=True).stdout
    va = None
    for line in symbols.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2].lstrip("_") == "Cert_TrustedRootTable":
            va = int(fields[0], 16)
    if va is None:
        raise ValueError("no Cert_TrustedRootTable in %s" % program)
    data = open(program, "rb").read()
    base, pointer, table = sections(data)
    # {name, 16-bit length, key, 16-bit length, three reserved words}, each
    # member aligned to the pointer size.
    row = 7 * pointer
    word = "<Q" if pointer == 8 else "<I"
    names = []
    at = offset(table, base, va)
    while True:
        name = struct.unpack_from(word, data, at)[0]
        if not name:
            return names
        length = struct.unpack_from("<H", data, at + pointer)[0]
        start = offset(table, base, name)
        names.append(data[start:start + length])
        at += row
        if len(names) > 64:
            raise ValueError("no end row")


def main():
    nm, failed = sys.argv[1], 0
    for arg in sys.argv[2:]:
        program, want = arg.rsplit("=", 1)
        found = roots(nm, program)
        text = [n.decode("latin-1") for n in found]
        print("%s: %d trusted root(s)" % (program, len(found)))
        for t in text:
            print("  " + "".join(c if c.isprintable() else "." for c in t))
        if len(found) != int(want):
            print("  expected %s" % want)
            failed = 1
    print("FAILED" if failed else "OK")
    return failed


if __name__ == "__main__":
    sys.exit(main())
