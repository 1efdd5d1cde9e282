#!/usr/bin/env python3
"""rolvex-render against the projection geometry.

Renders a picture whose colours encode their own texture position (red: column / 8,
green: stored row / 4) and checks, at the mesh's key nodes, that the projector picture shows
the sphere point the lens model and the globe's orientation put there. The expected values
come from the geometry (ring radii, calibration, rotation, latitude and longitude), not from
the renderer's code.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
RENDER = os.path.join(BUILD, "rolvex-render")
WIDTH, HEIGHT = 2048, 1024
RING_RADII = [364.0, 338.55, 307.25, 275.0, 238.75, 201.45, 162.25, 122.55, 82.0, 41.5, 0.0]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def write_png(path, width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def encoded_picture(path):
    rows = []
    for y in range(HEIGHT):  # file rows, top first
        stored_row = HEIGHT - 1 - y  # the player stores the bottom row first
        green = stored_row >> 2
        row = bytearray(WIDTH * 3)
        for x in range(WIDTH):
            row[3 * x] = x >> 3
            row[3 * x + 1] = green
            row[3 * x + 2] = 128
        rows.append(bytes(row))
    write_png(path, WIDTH, HEIGHT, rows)


def read_rgb(path):
    """Decodes a PNG with ImageMagick: (width, height, bytes), top row first."""
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                          capture_output=True, text=True).stdout.split()
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                          capture_output=True).stdout
    return int(size[0]), int(size[1]), data


def rotation(frame_x, frame_y, frame_z):
    k = math.pi / 180.0
    a, b, g = -frame_x * k, frame_y * k, -frame_z * k
    ca, sa, cb, sb, cg, sg = math.cos(a), math.sin(a), math.cos(b), math.sin(b), math.cos(g), math.sin(g)
    return [[cb * cg, -(sa * sb * cg + ca * sg), sa * sg - ca * sb * cg],
            [cb * sg, ca * cg - sa * sb * sg, -(ca * sb * sg + sa * cg)],
            [sb, sa * cb, ca * cb]]


def expected_texture(latitude, longitude, frame):
    """The picture position (U, V) of the sphere point that lands on a mesh node."""
    la, lo = math.radians(latitude), math.radians(longitude)
    p = (math.cos(la) * math.sin(lo), math.sin(la), math.cos(la) * math.cos(lo))
    m = rotation(*frame)
    q = [sum(m[r][c] * p[c] for c in range(3)) for r in range(3)]
    shown_latitude = math.degrees(math.asin(max(-1.0, min(1.0, q[1]))))
    shown_longitude = math.degrees(math.atan2(q[0], q[2]))
    return 0.5 - shown_longitude / 360.0, 0.5 + shown_latitude / 180.0, shown_latitude


def key_node(ring, point, calibration):
    """Projector position of key point `point` of ring `ring` after calibration."""
    shift_x, scale_x, shift_y, scale_y, p0, p1 = calibration
    theta = math.radians(15.0 * point)
    r = RING_RADII[ring]
    x = 539.0 + r * math.sin(theta)
    y = 401.0 - r * math.cos(theta)
    calibrated_x = (539.0 - 28.0) + scale_x * (x - 539.0) + shift_x + p0
    calibrated_y = 401.0 + 1.05 * scale_y * (y - 401.0 - 17.0) + (shift_y + 5.0) + p1
    return calibrated_x, calibrated_y


def render(arguments, output):
    result = subprocess.run([RENDER] + arguments + [output], capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise SystemExit(f"rolvex-render {' '.join(arguments)} failed: {result.stderr}")
    return read_rgb(output)


def check_geometry(name, picture, rotation_offsets, angles, calibration, folder):
    arguments = [picture,
                 "--rotation", *map(str, rotation_offsets),
                 "--angles", *map(str, angles),
                 "--calibration-x", str(calibration[0]), str(calibration[1]),
                 "--calibration-y", str(calibration[2]), str(calibration[3]),
                 "--projector-calibration", str(calibration[4]), str(calibration[5])]
    width, height, data = render(arguments, os.path.join(folder, name + ".png"))
    check((width, height) == (1024, 768), f"{name}: size {width}x{height}")
    # The frame's orientation: slider offsets plus angles, tilted by -22 degrees about X;
    # the Y slider turns the opposite way.
    frame = (rotation_offsets[0] + angles[0] - 22.0,
             -rotation_offsets[1] + angles[1],
             rotation_offsets[2] + angles[2])
    checked = 0
    for ring in range(10):          # ring 10 is the pole
        for point in range(24):
            latitude = -60.0 + 15.0 * ring
            longitude = -180.0 + 15.0 * point
            x, y = key_node(ring, point, calibration)
            if ring == 0:
                # The rim node lies on the circle's very edge: sample a pixel just inside,
                # towards the next ring, whose latitude is 15 degrees higher.
                nx, ny = key_node(1, point, calibration)
                step = 1.5 / math.hypot(nx - x, ny - y)
                x, y = x + step * (nx - x), y + step * (ny - y)
                latitude += 15.0 * step
            u, v, shown_latitude = expected_texture(latitude, longitude, frame)
            # Skip where the picture's own seam or a pole makes the colour ambiguous.
            if abs(shown_latitude) > 75.0 or min(u, 1.0 - u) < 0.02:
                continue
            px, py = int(round(x - 0.5)), int(round(y - 0.5))
            if not (0 <= px < 1024 and 0 <= py < 768):
                continue
            offset = (py * 1024 + px) * 3
            red, green = data[offset], data[offset + 1]
            measured_u = ((red + 0.5) * 8 + 0.5) / WIDTH
            measured_v = ((green + 0.5) * 4 + 0.5) / HEIGHT
            checked += 1
            check(abs(measured_u - u) < 0.008,
                  f"{name}: ring {ring} point {point} at ({px},{py}): U {measured_u:.4f}, expected {u:.4f}")
            check(abs(measured_v - v) < 0.006,
                  f"{name}: ring {ring} point {point} at ({px},{py}): V {measured_v:.4f}, expected {v:.4f}")
    check(checked > 100, f"{name}: only {checked} nodes could be checked")
    return data


def main():
    with tempfile.TemporaryDirectory() as folder:
        picture = os.path.join(folder, "encoded.png")
        encoded_picture(picture)

        default = (0, 1, 0, 1, 0, 0)
        data = check_geometry("rest", picture, (0, 0, 0), (0, 0, 0), default, folder)
        # Outside the projection circle nothing is drawn: black.
        for corner in [(0, 0), (1023, 0), (0, 767), (1023, 767)]:
            offset = (corner[1] * 1024 + corner[0]) * 3
            check(data[offset:offset + 3] == b"\x00\x00\x00", f"rest: corner {corner} not black")
        check_geometry("turned", picture, (5, 12, 15), (10, 35, -20), default, folder)
        check_geometry("calibrated", picture, (0, 0, 0), (0, 0, 0), (12, 0.9, -8, 1.1, 3, -2), folder)

        # Projector adjustment: red background, blue rim, textured inside.
        _, _, data = render(["--adjust"], os.path.join(folder, "adjust.png"))
        def pixel(x, y):
            offset = (y * 1024 + x) * 3
            return tuple(data[offset:offset + 3])
        for corner in [(0, 0), (1023, 0), (0, 767), (1023, 767)]:
            check(pixel(*corner) == (255, 0, 0), f"adjust: corner {corner} is {pixel(*corner)}")
        x0, y0 = key_node(0, 0, default)
        # The blue band covers the outer 12 of the 15 degrees between the rim and ring 1.
        x1, y1 = key_node(1, 0, default)
        rim = (int(round(x0)), int(round(y0 + 0.3 * (y1 - y0))))
        check(pixel(*rim) == (0, 0, 255), f"adjust: rim pixel {rim} is {pixel(*rim)}")
        check(pixel(511, 388) in [(128, 0, 0), (255, 255, 0)], f"adjust: centre is {pixel(511, 388)}")

        # Bad arguments: usage and status 2; an unreadable picture: status 1 and its name.
        for bad in [[], ["--angles", "1", "2"], ["--rotation", "a", "b", "c", "out.png"],
                    ["--bogus", "out.png"], ["a.png", "b.png", "c.png"]]:
            result = subprocess.run([RENDER] + bad, capture_output=True, text=True, timeout=60)
            check(result.returncode == 2 and "usage:" in result.stderr,
                  f"bad arguments {bad}: status {result.returncode}")
        missing = os.path.join(folder, "missing.jpg")
        result = subprocess.run([RENDER, missing, os.path.join(folder, "x.png")],
                                capture_output=True, text=True, timeout=60)
        check(result.returncode == 1 and missing in result.stderr,
              f"missing picture: status {result.returncode}, {result.stderr!r}")

    for failure in failures[:40]:
        print("FAIL:", failure)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
