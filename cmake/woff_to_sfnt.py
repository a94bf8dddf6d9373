#!/usr/bin/env python3
"""Unpacks a WOFF 1.0 font into the plain font (sfnt) it packs: woff_to_sfnt.py IN OUT.

The application ships the plain font because FreeType unpacks a packed one again each time it
opens it, and Qt opens a font once to register it and again to draw with it.
"""

import struct
import sys
import zlib


def woff_to_sfnt(data):
    if len(data) < 44 or data[:4] != b"wOFF":
        raise ValueError("not a WOFF 1.0 file")
    flavor, = struct.unpack(">I", data[4:8])
    count, = struct.unpack(">H", data[12:14])
    if count == 0 or len(data) < 44 + 20 * count:
        raise ValueError("table directory cut short")
    tables = []
    for i in range(count):
        tag, offset, packed, length, checksum = struct.unpack(
            ">4sIIII", data[44 + 20 * i:64 + 20 * i])
        if offset + packed > len(data) or packed > length:
            raise ValueError(f"table {tag!r} lies outside the file")
        table = data[offset:offset + packed]
        if packed < length:
            table = zlib.decompress(table)
        if len(table) != length:
            raise ValueError(f"table {tag!r} unpacks to {len(table)} bytes, not {length}")
        tables.append((tag, checksum, table))
    tables.sort()

    power, selector = 1, 0
    while power * 2 <= count:
        power, selector = power * 2, selector + 1
    head = bytearray(struct.pack(">IHHHH", flavor, count, power * 16, selector,
                                 count * 16 - power * 16))
    body = bytearray()
    start = 12 + 16 * count
    for tag, checksum, table in tables:
        head += struct.pack(">4sIII", tag, checksum, start + len(body), len(table))
        body += table + b"\0" * (-len(table) % 4)
    return bytes(head + body)


def main():
    source, target = sys.argv[1:3]
    with open(source, "rb") as f:
        sfnt = woff_to_sfnt(f.read())
    with open(target, "wb") as f:
        f.write(sfnt)


if __name__ == "__main__":
    main()
