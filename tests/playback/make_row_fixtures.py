#!/usr/bin/env python3
"""Pictures in the formats of our own readers, in both row orders and every coding those
readers take row by row, made from the Earth picture for the streamed-fit test.

ImageMagick resizes the picture and dumps its samples; the files are written here, so that
each row order, packet kind and bitmap move is present whatever ImageMagick's writers choose.

Usage: make_row_fixtures.py FOLDER
"""

import itertools
import os
import struct
import subprocess
import sys

EARTH = "/usr/share/xplanet/images/earth.jpg"


def samples(folder, width, height, kind):
    """The Earth picture at width x height as raw samples: kind "rgb", "rgba" or "gray"."""
    path = os.path.join(folder, "samples.raw")
    extra = ["-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"] if kind == "rgba" else []
    subprocess.run(["convert", EARTH, "-resize", f"{width}x{height}!", *extra, "-depth", "8",
                    f"{kind}:{path}"], check=True)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def rows_of(data, width, height, bytes_per_pixel):
    row = width * bytes_per_pixel
    return [data[y * row:(y + 1) * row] for y in range(height)]


def pixels_of(row, bytes_per_pixel):
    return [row[i:i + bytes_per_pixel] for i in range(0, len(row), bytes_per_pixel)]


def counted_packets(pixels):
    """TGA packets over a list of stored pixels: runs of 2 to 128 repeat, the rest literal."""
    out = bytearray()
    literal = []

    def flush():
        while literal:
            chunk = literal[:128]
            del literal[:128]
            out.append(len(chunk) - 1)
            out.extend(b"".join(chunk))

    for pixel, group in itertools.groupby(pixels):
        count = len(list(group))
        if count == 1:
            literal.append(pixel)
            continue
        flush()
        while count > 0:
            run = min(count, 128)
            if run == 1:
                literal.append(pixel)
            else:
                out.append(0x80 | (run - 1))
                out.extend(pixel)
            count -= run
    flush()
    return bytes(out)


def write_tga(path, width, height, pixel_rows, depth, top_down, run_length, image_type, colour_map=b"",
              map_length=0):
    """pixel_rows are stored pixels, top row first. Packets of a run-length file run over
    row ends: the whole picture is coded as one sequence."""
    rows = pixel_rows if top_down else pixel_rows[::-1]
    header = struct.pack("<BBBHHBHHHHBB", 0, 1 if map_length else 0, image_type, 0, map_length,
                         24 if map_length else 0, 0, 0, width, height, depth, 0x20 if top_down else 0)
    bpp = (depth + 7) // 8
    if run_length:
        body = counted_packets(pixels_of(b"".join(rows), bpp))
    else:
        body = b"".join(rows)
    with open(path, "wb") as f:
        f.write(header + colour_map + body)


def tga_fixtures(folder):
    # True colour, bottom-up and top-down, raw and run-length; above the slot.
    width, height = 2100, 1060
    rgb = samples(folder, width, height, "rgb")
    bgr_rows = [b"".join(p[::-1] for p in pixels_of(r, 3)) for r in rows_of(rgb, width, height, 3)]
    for top_down in (False, True):
        for run_length in (False, True):
            name = f"tga_{'rle' if run_length else 'raw'}_{'top' if top_down else 'bottom'}.tga"
            write_tga(os.path.join(folder, name), width, height, bgr_rows, 24, top_down, run_length,
                      10 if run_length else 2)
    # BGRA run-length, below the slot in height.
    width, height = 2300, 700
    rgba = samples(folder, width, height, "rgba")
    bgra_rows = [b"".join(p[2::-1] + p[3:] for p in pixels_of(r, 4)) for r in rows_of(rgba, width, height, 4)]
    write_tga(os.path.join(folder, "tga_rle_bgra.tga"), width, height, bgra_rows, 32, False, True, 10)
    # Grey run-length, top-down, smaller than the slot.
    width, height = 1500, 800
    grey = samples(folder, width, height, "gray")
    write_tga(os.path.join(folder, "tga_rle_grey.tga"), width, height, rows_of(grey, width, height, 1), 8,
              True, True, 11)
    # The longest side, run-length, top-down: a made-up pattern (ImageMagick stops at 16384).
    width, height = 65535, 4
    pattern = [b"".join(bytes((x & 255, (x >> 8) * 3 & 255, y * 60)) * (1 + (x % 5 == 0)) for x in range(0, width, 1)
                        if x % 5 != 1)
               for y in range(height)]
    write_tga(os.path.join(folder, "tga_long.tga"), width, height, pattern, 24, True, True, 10)
    # Colour-mapped run-length of 64 greys, above the slot.
    width, height = 2200, 1100
    grey = samples(folder, width, height, "gray")
    indices = bytes(v >> 2 for v in grey)
    colour_map = b"".join(bytes((i * 4, i * 4 + 1, i * 4 + 2)) for i in range(64))
    write_tga(os.path.join(folder, "tga_rle_mapped.tga"), width, height, rows_of(indices, width, height, 1), 8,
              False, True, 9, colour_map, 64)


def bmp_run_length(index_rows, four):
    """RLE8 (or RLE4) data, bottom row first, with moves: a move over 10 pixels in every
    11th row, a move over every 37th row, and rows ending on index 0 ended early; the
    end-of-picture mark comes after the last coded row."""
    out = bytearray()
    height = len(index_rows)
    y = 0
    while y < height:
        row = index_rows[y]
        # Leave index 0 at the row's end uncoded: the reader leaves those pixels black.
        end = len(row)
        while end > 0 and row[end - 1] == 0:
            end -= 1
        x = 0
        # A move over 10 pixels in the middle of some rows.
        skip_at = len(row) // 3 if y % 11 == 3 else -1
        while x < end:
            if x == skip_at:
                out += bytes((0, 2, 10, 0))
                x += 10
                continue
            limit = end if skip_at <= x else min(end, skip_at)
            value = row[x]
            run = 1
            while x + run < limit and run < 254 and row[x + run] == value:
                run += 1
            if four:
                # Nibble pairs: code the run with both nibbles the same index.
                out += bytes((run, value << 4 | value))
            else:
                out += bytes((run, value))
            x += run
        if y % 37 == 20 and y + 2 < height:
            # End the row, then move up over the next one.
            out += bytes((0, 0, 0, 2, 0, 1))
            y += 2
            continue
        out += bytes((0, 0))
        y += 1
    out += bytes((0, 1))
    return bytes(out)


def write_bmp(path, width, height, bits, compression, data, palette=b"", top_down=False):
    colours = len(palette) // 4
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, compression,
                       len(data), 2835, 2835, colours, 0)
    file_header = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(file_header + info + palette + data)


def bmp_fixtures(folder):
    # 24-bit, top-down (ImageMagick writes bottom-up ones itself).
    width, height = 2101, 1030
    rgb = samples(folder, width, height, "rgb")
    padding = b"\0" * ((4 - width * 3 % 4) % 4)
    rows = [b"".join(p[::-1] for p in pixels_of(r, 3)) + padding for r in rows_of(rgb, width, height, 3)]
    write_bmp(os.path.join(folder, "bmp_top.bmp"), width, height, 24, 0, b"".join(rows), top_down=True)
    # Run-length with moves: RLE8 of 200 greys above the slot, RLE4 of 16 below it.
    for name, bits, levels, width, height in (("bmp_rle8.bmp", 8, 200, 2200, 1100),
                                              ("bmp_rle4.bmp", 4, 16, 1200, 1500)):
        grey = samples(folder, width, height, "gray")
        indices = [bytes(v * levels // 256 for v in row) for row in rows_of(grey, width, height, 1)]
        palette = b"".join(bytes((i * 255 // (levels - 1),) * 3 + (0,)) for i in range(levels))
        write_bmp(os.path.join(folder, name), width, height, bits, 2 if bits == 4 else 1,
                  bmp_run_length(indices[::-1], bits == 4), palette)


def sqf_fixtures(folder):
    for name, ycbcr, width, height in (("sqf_rgb.sqf", 0, 2200, 1100), ("sqf_ycbcr.sqf", 1, 1920, 1080)):
        rgb = samples(folder, width, height, "rgb")
        if ycbcr:
            # Cb, Y, Cr, Y from the red, green and blue samples themselves: any bytes do.
            body = bytearray()
            for i in range(0, len(rgb), 6):
                body += bytes((rgb[i + 2], rgb[i + 1], rgb[i], rgb[i + 4]))
            body = bytes(body)
        else:
            body = rgb
        header = struct.pack("<IIHHIIB", 0x53514649, 1, width, height, 0x01020304, 0, ycbcr).ljust(1024, b"\0")
        with open(os.path.join(folder, name), "wb") as f:
            f.write(header + body)


def magick_fixtures(folder):
    """What ImageMagick writes itself: SGI raw and run-length (planes, bottom-up), RGBA SGI,
    Radiance (top-down), 10-bit DPX and Cineon, and a raw 4:2:2 frame."""
    def convert(size, *arguments):
        subprocess.run(["convert", EARTH, "-resize", f"{size}!", *arguments], check=True, cwd=folder)
    convert("2100x1100", "-compress", "None", "sgi_raw.sgi")
    convert("2300x1200", "-compress", "RLE", "sgi_rle.sgi")
    convert("1800x900", "-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel", "-compress", "RLE",
            "sgi_rgba.sgi")
    convert("2100x1050", "hdr_top.hdr")
    convert("2048x1024", "-depth", "10", "dpx_slot.dpx")
    convert("2200x1080", "-depth", "10", "dpx_big.dpx")
    convert("2100x1100", "-depth", "10", "cineon_big.cin")
    convert("720x486", "-depth", "8", "uyvy:yuv_ntsc.yuv")


def hdr_bottom_up(folder):
    """ImageMagick writes Radiance files top row first; the same rows read bottom row first
    when the resolution line says +Y."""
    with open(os.path.join(folder, "hdr_top.hdr"), "rb") as f:
        data = f.read()
    start = data.index(b"\n\n") + 2
    line_end = data.index(b"\n", start)
    height, width = data[start:line_end].split()[1], data[start:line_end].split()[3]
    with open(os.path.join(folder, "hdr_bottom.hdr"), "wb") as f:
        f.write(data[:start] + b"+Y " + height + b" +X " + width + data[line_end:])


def main():
    folder = sys.argv[1]
    tga_fixtures(folder)
    bmp_fixtures(folder)
    sqf_fixtures(folder)
    magick_fixtures(folder)
    hdr_bottom_up(folder)


if __name__ == "__main__":
    main()
