#!/usr/bin/env python3
"""Writes small files that decode to the largest picture the readers take (16384 x 16384):
flat pictures whose compression makes them a few hundred kilobytes to a few megabytes.

  iff-rle.iff    IFF of 64 x 64 run-length tiles of 256 x 256, bottom row of tiles first
  psd-rle.psd    Photoshop RGB, PackBits rows
  psd-zip.psd    Photoshop RGB, one zlib stream of the three planes
  exr-zip.exr    OpenEXR of half B, G, R scan lines, zip chunks of 16 lines
  j2k-empty.j2k  JPEG 2000 code stream of one tile whose packets are all empty, three
                 components, padded with comments to about 198 KB
  j2k-tiles.j2k  the same in 256 tiles of 1024 x 1024

Usage: hostile_files.py FOLDER [SIDE]   (SIDE defaults to 16384; tests use smaller ones)
"""

import os
import struct
import sys
import zlib


def write(path, chunks):
    with open(path + ".part", "wb") as out:
        for chunk in chunks:
            out.write(chunk)
    os.replace(path + ".part", path)


def packbits_row(value, count):
    """A row of `count` equal bytes in PackBits runs of at most 128."""
    out = bytearray()
    while count > 0:
        run = min(count, 128)
        if run == 1:
            out += bytes([0, value])
        else:
            out += bytes([257 - run, value])
        count -= run
    return bytes(out)


def counted_run(value, count):
    """IFF counted packets: 0x80 | (n - 1) repeats the next byte n times."""
    out = bytearray()
    while count > 0:
        run = min(count, 128)
        out += bytes([0x80 | (run - 1), value])
        count -= run
    return bytes(out)


def iff_chunk(tag, data):
    padding = (4 - len(data) % 4) % 4
    return tag + struct.pack(">I", len(data)) + data + b"\0" * padding


def iff_file(side, tile=256):
    tiles_across = (side + tile - 1) // tile
    header = struct.pack(">IIHHIHHI", side, side, 1, 1, 1, 0, tiles_across * tiles_across, 1)
    parts = [iff_chunk(b"TBHD", header)]
    tiles = bytearray(b"TBMP")
    colours = (40, 120, 200)  # R, G, B; the planes come in reverse order
    for ty in range(tiles_across):
        for tx in range(tiles_across):
            x1, y1 = tx * tile, ty * tile
            x2, y2 = min(side, x1 + tile) - 1, min(side, y1 + tile) - 1
            count = (x2 - x1 + 1) * (y2 - y1 + 1)
            data = struct.pack(">HHHH", x1, y1, x2, y2)
            for value in reversed(colours):
                data += counted_run(value, count)
            tiles += iff_chunk(b"RGBA", data)
    parts.append(iff_chunk(b"FOR4", bytes(tiles)))
    body = b"CIMG" + b"".join(parts)
    return [b"FOR4" + struct.pack(">I", len(body)) + body]


def psd_file(side, compression):
    colours = (40, 120, 200)
    out = [b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, side, side, 8, 3), struct.pack(">III", 0, 0, 0)]
    out.append(struct.pack(">H", compression))
    if compression == 1:
        rows = [packbits_row(value, side) for value in colours]
        table = bytearray()
        for row in rows:
            table += struct.pack(">H", len(row)) * side
        out.append(bytes(table))
        for row in rows:
            out.append(row * side)
        return out
    packer = zlib.compressobj(9)
    for value in colours:
        band = bytes([value]) * (side * min(side, 1024))
        for top in range(0, side, 1024):
            rows = min(1024, side - top)
            out.append(packer.compress(band[: rows * side]))
    out.append(packer.flush())
    return out


def exr_attribute(name, kind, value):
    return name + b"\0" + kind + b"\0" + struct.pack("<i", len(value)) + value


def exr_zip_chunk(raw):
    """OpenEXR's zip preparation: even bytes then odd bytes, then differences + 128."""
    ordered = raw[0::2] + raw[1::2]
    predicted = bytearray(ordered)
    for i in range(len(ordered) - 1, 0, -1):
        predicted[i] = (ordered[i] - ordered[i - 1] + 128) & 0xFF
    return zlib.compress(bytes(predicted), 9)


def exr_file(side, lines=16):
    halves = (0x3400, 0x3800, 0x3A00)  # B 0.25, G 0.5, R 0.75 (channels sorted by name)
    channels = b"".join(name + b"\0" + struct.pack("<iB3xii", 1, 0, 1, 1) for name in (b"B", b"G", b"R")) + b"\0"
    window = struct.pack("<iiii", 0, 0, side - 1, side - 1)
    header = b"\x76\x2f\x31\x01" + struct.pack("<I", 2)
    header += exr_attribute(b"channels", b"chlist", channels)
    header += exr_attribute(b"compression", b"compression", bytes([3]))
    header += exr_attribute(b"dataWindow", b"box2i", window)
    header += exr_attribute(b"displayWindow", b"box2i", window)
    header += exr_attribute(b"lineOrder", b"lineOrder", bytes([0]))
    header += exr_attribute(b"pixelAspectRatio", b"float", struct.pack("<f", 1.0))
    header += exr_attribute(b"screenWindowCenter", b"v2f", struct.pack("<ff", 0, 0))
    header += exr_attribute(b"screenWindowWidth", b"float", struct.pack("<f", 1.0))
    header += b"\0"
    chunks = (side + lines - 1) // lines
    packed = {}
    offset = len(header) + 8 * chunks
    table, data = bytearray(), []
    for index in range(chunks):
        count = min(lines, side - index * lines)
        if count not in packed:
            line = b"".join(struct.pack("<H", h) * side for h in halves)
            raw = line * count
            z = exr_zip_chunk(raw)
            packed[count] = z if len(z) < len(raw) else raw
        body = struct.pack("<ii", index * lines, len(packed[count])) + packed[count]
        table += struct.pack("<Q", offset)
        offset += len(body)
        data.append(body)
    return [header, bytes(table)] + data


def j2k_file(side, tile, padding=198 * 1024):
    levels = 5
    components = 3
    out = bytearray(b"\xff\x4f")
    out += b"\xff\x51" + struct.pack(">HHIIIIIIIIH", 38 + 3 * components, 0, side, side, 0, 0, tile, tile, 0, 0,
                                       components)
    out += bytes([7, 1, 1]) * components
    # No precincts, LRCP, one layer, no colour transform, 64 x 64 code blocks, 5/3 wavelet.
    out += b"\xff\x52" + struct.pack(">HBBHBBBBBB", 12, 0, 0, 1, 0, levels, 4, 4, 0, 1)
    exponents = [8] + [9, 9, 10] * levels
    out += b"\xff\x5c" + struct.pack(">HB", 3 + len(exponents), 0x40) + bytes(e << 3 for e in exponents)
    tiles_across = (side + tile - 1) // tile
    packets = bytes(1 * (levels + 1) * components)  # every packet empty: one zero byte
    tile_parts = bytearray()
    for index in range(tiles_across * tiles_across):
        length = 12 + 2 + len(packets)
        tile_parts += b"\xff\x90" + struct.pack(">HHIBB", 10, index, length, 0, 1) + b"\xff\x93" + packets
    while len(out) + len(tile_parts) + 2 < padding:
        room = min(65535 - 4, padding - (len(out) + len(tile_parts) + 2) - 6)
        if room <= 0:
            break
        out += b"\xff\x64" + struct.pack(">HH", room + 4, 1) + b"x" * room
    out += tile_parts + b"\xff\xd9"
    return [bytes(out)]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    side = int(sys.argv[2]) if len(sys.argv) > 2 else 16384
    os.makedirs(folder, exist_ok=True)
    makers = {
        "iff-rle.iff": lambda: iff_file(side),
        "psd-rle.psd": lambda: psd_file(side, 1),
        "psd-zip.psd": lambda: psd_file(side, 2),
        "exr-zip.exr": lambda: exr_file(side),
        "j2k-empty.j2k": lambda: j2k_file(side, side),
        "j2k-tiles.j2k": lambda: j2k_file(side, min(side, 1024)),
    }
    for name, make in makers.items():
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            write(path, make())


if __name__ == "__main__":
    main()
