#!/usr/bin/env python3
"""Rewrites pictures the tools make into the forms the stream tests need.

  fixture_rewrite.py code-stream IN.jp2 OUT.j2k     the JP2 file's code stream box alone
  fixture_rewrite.py reverse-tiles IN.iff OUT.iff   the IFF picture's tiles in reverse order
"""

import struct
import sys


def code_stream(data):
    at = 0
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if length == 1:
            length = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif length == 0:
            length = len(data) - at
        if kind == b"jp2c":
            return data[at + header:at + length]
        at += length
    sys.exit("no code stream box")


def chunks(data):
    """(tag, body) of each chunk in `data`, with the padding to a multiple of 4 skipped."""
    at = 0
    while at + 8 <= len(data):
        tag, size = struct.unpack(">4sI", data[at:at + 8])
        yield tag, data[at + 8:at + 8 + size]
        at += 8 + size + (4 - size % 4) % 4


def chunk(tag, body):
    return tag + struct.pack(">I", len(body)) + body + b"\0" * ((4 - len(body) % 4) % 4)


def reverse_tiles(data):
    (tag, body), = list(chunks(data))
    assert tag == b"FOR4" and body[:4] == b"CIMG"
    parts = []
    for inner_tag, inner in chunks(body[4:]):
        if inner_tag == b"FOR4" and inner[:4] == b"TBMP":
            tiles = [chunk(t, b) for t, b in chunks(inner[4:])]
            inner = b"TBMP" + b"".join(reversed(tiles))
        parts.append(chunk(inner_tag, inner))
    return chunk(b"FOR4", b"CIMG" + b"".join(parts))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    with open(sys.argv[2], "rb") as source:
        data = source.read()
    result = code_stream(data) if sys.argv[1] == "code-stream" else reverse_tiles(data)
    with open(sys.argv[3], "wb") as out:
        out.write(result)


if __name__ == "__main__":
    main()
