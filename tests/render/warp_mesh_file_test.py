#!/usr/bin/env python3
"""Warp-mesh export and import, and the graticule, through rolvex-render.

The exported file is read with a reader written here from the format's rules (type 2, "NX NY",
a regular grid of x, y, bottom-left node first, x fastest), not with the player's. Its u, v are
checked against the frame drawn with the same options, from a picture whose colours encode
their own position. The round trip renders the Earth with a calibration and again through
the exported file without it. The graticule's lines are checked where the geometry (ring radii,
key points, the globe's orientation) puts the equator and the meridians.
"""
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from render_geometry_test import encoded_picture, expected_texture, key_node, read_rgb  # noqa: E402

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
RENDER = os.path.join(BUILD, "rolvex-render")
EARTH = "/usr/share/xplanet/images/earth.jpg"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(arguments, expect_status=0):
    result = subprocess.run([RENDER] + arguments, capture_output=True, text=True, timeout=180)
    if result.returncode != expect_status:
        raise SystemExit(f"rolvex-render {' '.join(arguments)}: status {result.returncode}: {result.stderr}")
    return result


def read_mesh(path):
    """The common frameworks' rules: type 2, a regular grid, bottom-left first, x fastest."""
    with open(path) as f:
        lines = [line.split() for line in f.read().splitlines()]
    while lines and not lines[-1]:
        lines.pop()
    assert lines[0] == ["2"], f"type line {lines[0]}"
    nx, ny = int(lines[1][0]), int(lines[1][1])
    assert len(lines) == 2 + nx * ny, f"{len(lines) - 2} nodes for {nx} x {ny}"
    nodes = [[float(value) for value in line] for line in lines[2:]]
    assert all(len(node) == 5 for node in nodes)
    grid = [[nodes[j * nx + i] for i in range(nx)] for j in range(ny)]
    # Regular: one x per column and one y per row, increasing left to right and bottom to top.
    for j in range(ny):
        for i in range(nx):
            assert grid[j][i][0] == grid[0][i][0] and grid[j][i][1] == grid[j][0][1], (i, j)
    assert all(grid[0][i][0] < grid[0][i + 1][0] for i in range(nx - 1))
    assert all(grid[j][0][1] < grid[j + 1][0][1] for j in range(ny - 1))
    for node in nodes:
        u, v, i = node[2], node[3], node[4]
        assert (u, v, i) == (-1.0, -1.0, 0.0) or (0.0 <= u < 1.0 and 0.0 <= v <= 1.0 and i == 1.0), node
    return nx, ny, grid


def lit(data, x, y):
    offset = (y * 1024 + x) * 3
    return data[offset + 2] > 64  # the encoded picture's blue is 128 everywhere


def check_export(name, options, folder, picture):
    mesh_path = os.path.join(folder, name + ".mesh")
    run(["--export-mesh", mesh_path] + options)
    nx, ny, grid = read_mesh(mesh_path)
    check((nx, ny) == (129, 97), f"{name}: {nx} x {ny} nodes")
    check(abs(grid[0][0][0] + 4 / 3) < 1e-6 and abs(grid[0][-1][0] - 4 / 3) < 1e-6, f"{name}: x range")
    check(grid[0][0][1] == -1.0 and grid[-1][0][1] == 1.0, f"{name}: y range")
    width, height, data = read_rgb(run_picture(options + [picture], os.path.join(folder, name + ".png")))
    assert (width, height) == (1024, 768)

    def node_at(column, row_down):
        return grid[96 - row_down][column]

    compared = 0
    inside = 0
    worst_u = worst_v = 0.0
    edge_mismatches = []
    for row_down in range(96):
        for column in range(128):
            x, y = 8 * column, 8 * row_down
            node = node_at(column, row_down)
            drawn = node[4] == 1.0
            inside += drawn
            # Inside the circle exactly where the frame is lit, but for pixels on the rim.
            if drawn != lit(data, x, y):
                window = {lit(data, min(1023, max(0, x + dx)), min(767, max(0, y + dy)))
                          for dx in (-2, -1, 0, 1, 2) for dy in (-2, -1, 0, 1, 2)}
                if len(window) == 1:
                    edge_mismatches.append((x, y))
            right, below = node_at(column + 1, row_down), node_at(column, row_down + 1)
            if not (drawn and right[4] == 1.0 and below[4] == 1.0):
                continue
            u, v = node[2], node[3]
            # Where the colour is ambiguous (the picture's seam) or u means little (the poles).
            if min(u, 1.0 - u) < 0.03 or abs(v - 0.5) > 0.4:
                continue
            # The pixel's centre is half a pixel right of and below the node: step there along
            # the grid's own slope.
            du = ((right[2] - u + 0.5) % 1.0 - 0.5) + ((below[2] - u + 0.5) % 1.0 - 0.5)
            dv = (right[3] - v) + (below[3] - v)
            expected_u, expected_v = u + du / 16.0, v + dv / 16.0
            offset = (y * 1024 + x) * 3
            red, green = data[offset], data[offset + 1]
            measured_u = ((red + 0.5) * 8 + 0.5) / 2048
            measured_v = ((green + 0.5) * 4 + 0.5) / 1024
            error_u = abs(measured_u - expected_u)
            error_v = abs(measured_v - expected_v)
            worst_u, worst_v = max(worst_u, error_u), max(worst_v, error_v)
            compared += 1
            # One colour step is 8 columns (0.0039) and 4 rows (0.0039): half a step each way.
            check(error_u < 0.0035, f"{name}: node ({x},{y}): u {expected_u:.5f}, frame shows {measured_u:.5f}")
            check(error_v < 0.0035, f"{name}: node ({x},{y}): v {expected_v:.5f}, frame shows {measured_v:.5f}")
    check(compared > 3000, f"{name}: only {compared} nodes compared")
    check(not edge_mismatches, f"{name}: inside/outside differs from the frame at {edge_mismatches[:5]}")
    print(f"{name}: {inside} nodes inside, {compared} compared, worst u {worst_u:.5f}, v {worst_v:.5f}")
    return mesh_path


def run_picture(arguments, output):
    run(arguments + [output])
    return output


def compare_pictures(name, first, second, limits):
    """Pixels lit in both pictures agree within `limits` (mean, 99th percentile, share above
    64 levels); those lit in only one lie on the circle's rim."""
    _, _, a = read_rgb(first)
    _, _, b = read_rgb(second)
    lit_a = [a[p] | a[p + 1] | a[p + 2] != 0 for p in range(0, len(a), 3)]
    lit_b = [b[p] | b[p + 1] | b[p + 2] != 0 for p in range(0, len(b), 3)]
    differences = []
    only_one = []
    for k in range(len(lit_a)):
        if lit_a[k] and lit_b[k]:
            p = 3 * k
            differences.append(max(abs(a[p + c] - b[p + c]) for c in range(3)))
        elif lit_a[k] != lit_b[k]:
            only_one.append(k)
    differences.sort()
    total = len(differences)
    mean = sum(differences) / max(1, total)
    p99 = differences[int(0.99 * (total - 1))]
    large = sum(d > 64 for d in differences) / max(1, total)
    # The file's grid is regular: the lit circle loses at most the cells the rim cuts, one
    # cell (8 pixels, 12 on the diagonal) deep.
    far_from_rim = 0
    for k in only_one:
        x, y = k % 1024, k // 1024
        if all(lit_a[(y + dy) * 1024 + x + dx] for dx in (-12, 0, 12) for dy in (-12, 0, 12)
               if 0 <= x + dx < 1024 and 0 <= y + dy < 768):
            far_from_rim += 1
    print(f"{name}: {total} pixels lit in both, mean difference {mean:.2f}, 99th percentile {p99}, "
          f"share above 64: {large:.4f}; {len(only_one)} lit in one only, {far_from_rim} off the rim")
    check(mean < limits[0], f"{name}: mean difference {mean:.2f}")
    check(p99 < limits[1], f"{name}: 99th percentile {p99}")
    check(large < limits[2], f"{name}: {large:.4f} of the pixels differ by more than 64")
    check(far_from_rim == 0, f"{name}: {far_from_rim} pixels lit in one picture only, off the rim")


def red(pixel):
    return pixel[0] > 150 and pixel[1] < 90 and pixel[2] < 90


def blue(pixel):
    return pixel[2] > 150 and pixel[0] < 90 and pixel[1] < 90


def white(pixel):
    return min(pixel) > 120


def black(pixel):
    return max(pixel) < 40


def check_graticule(name, angles, folder):
    output = os.path.join(folder, name + ".png")
    run(["--pattern", "graticule", "--angles", *map(str, angles), output])
    _, _, data = read_rgb(output)

    def near(x, y, test, reach=1):
        return any(test(tuple(data[((y + dy) * 1024 + x + dx) * 3:((y + dy) * 1024 + x + dx) * 3 + 3]))
                   for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1))

    frame = (angles[0] - 22.0, angles[1], angles[2])
    calibration = (0, 1, 0, 1, 0, 0)
    checked = 0
    # Meridians: the key points of one column lie on a straight line from ring to ring; the
    # column's meridian is red at 0 degrees, blue at 180, white otherwise.
    for point in range(24):
        shown = expected_texture(0.0, -180.0 + 15.0 * point, frame)[0]
        shown_longitude = (0.5 - shown) * 360.0
        shown_longitude = (shown_longitude + 180.0) % 360.0 - 180.0
        if abs(shown_longitude) < 0.5:
            colour, label = red, "red"
        elif abs(abs(shown_longitude) - 180.0) < 0.5:
            colour, label = blue, "blue"
        else:
            colour, label = white, "white"
        # Up to 30 degrees north: beyond, a 3-pixel meridian narrows below one projector pixel.
        for ring in range(1, 6):
            for share in (0.3, 0.5, 0.7):
                x0, y0 = key_node(ring, point, calibration)
                x1, y1 = key_node(ring + 1, point, calibration)
                x, y = x0 + share * (x1 - x0), y0 + share * (y1 - y0)
                checked += 1
                check(near(int(x), int(y), colour),
                      f"{name}: meridian at {shown_longitude:.0f} deg (point {point}, ring {ring}) not {label} at ({x:.0f},{y:.0f})")
    # The equator is ring 4 for these orientations (turns about the spin axis only): red along
    # the ring between the meridians, black 7.5 degrees above and below.
    for point in range(24):
        for step in (1, 2, 3, 4):  # sub-nodes between key points, away from the meridians
            origin = key_node(10, 0, calibration)

            def along(ring):
                a = key_node(ring, point, calibration)
                b = key_node(ring, (point + 1) % 24, calibration)
                r0 = math.hypot(a[0] - origin[0], a[1] - origin[1])
                r1 = math.hypot(b[0] - origin[0], b[1] - origin[1])
                a0 = math.atan2(a[1] - origin[1], a[0] - origin[0])
                a1 = math.atan2(b[1] - origin[1], b[0] - origin[0])
                if a0 - a1 > math.pi:
                    a1 += 2 * math.pi
                elif a1 - a0 > math.pi:
                    a0 += 2 * math.pi
                t = step / 5.0
                r, angle = (1 - t) * r0 + t * r1, (1 - t) * a0 + t * a1
                return origin[0] + r * math.cos(angle), origin[1] + r * math.sin(angle)
            x, y = along(4)
            checked += 1
            check(near(int(x), int(y), red), f"{name}: equator not red at ({x:.0f},{y:.0f})")
            for ring in (3, 5):
                ex, ey = along(ring)
                mx, my = int((x + ex) / 2), int((y + ey) / 2)
                if step in (2, 3):  # 7.5 degrees from the nearest meridian as well
                    check(near(mx, my, black, 0), f"{name}: not black between lines at ({mx},{my})")
    check(checked > 400, f"{name}: only {checked} points checked")


def main():
    with tempfile.TemporaryDirectory() as folder:
        picture = os.path.join(folder, "encoded.png")
        encoded_picture(picture)

        rest = check_export("rest", [], folder, picture)
        calibration = ["--calibration-x", "15", "1.08", "--calibration-y", "-10", "0.94",
                       "--projector-calibration", "3", "-2"]
        check_export("calibrated-turned", calibration + ["--angles", "10", "35", "-20",
                                                         "--rotation", "5", "10", "0"], folder, picture)
        check_export("calibrated-rest", calibration, folder, picture)

        # The exported file carries the calibration: the same frame without it, at rest and
        # turned; and exporting through the file gives the file back.
        calibrated_mesh = os.path.join(folder, "calibrated-rest.mesh")
        for label, angles in [("rest", ["0", "0", "0"]), ("turned", ["15", "60", "10"])]:
            with_calibration = run_picture([EARTH] + calibration + ["--angles", *angles],
                                           os.path.join(folder, f"earth-calibrated-{label}.png"))
            through_file = run_picture([EARTH, "--mesh", calibrated_mesh, "--angles", *angles],
                                       os.path.join(folder, f"earth-mesh-{label}.png"))
            compare_pictures(f"round trip {label}", with_calibration, through_file, (1.5, 20, 0.003))
        again = os.path.join(folder, "again.mesh")
        run(["--mesh", calibrated_mesh, "--export-mesh", again])
        _, _, first = read_mesh(calibrated_mesh)
        _, _, second = read_mesh(again)
        worst = 0.0
        for row_a, row_b in zip(first, second):
            for a, b in zip(row_a, row_b):
                if a[4] == 1.0 and b[4] == 1.0 and abs(a[3] - 0.5) < 0.4:
                    worst = max(worst, min(abs(a[2] - b[2]), 1 - abs(a[2] - b[2])), abs(a[3] - b[3]))
        print(f"re-export through the file: worst difference {worst:.2e}")
        check(worst < 1e-4, f"re-exporting through the file moved nodes by {worst}")

        # A malformed file is refused with its line; the computed mesh stays.
        plain = run_picture([EARTH], os.path.join(folder, "earth.png"))
        bad = os.path.join(folder, "bad.mesh")
        with open(bad, "w") as f:
            f.write("2\n2 2\n0 0 0.5 0.5 1\n0 0 0.5 nan 1\n0 0 0.5 0.5 1\n0 0 0.5 0.5 1\n")
        refused = os.path.join(folder, "refused.png")
        result = run([EARTH, "--mesh", bad, refused])
        check(bad in result.stderr and "line 4" in result.stderr, f"refusal message: {result.stderr!r}")
        check(read_rgb(plain)[2] == read_rgb(refused)[2], "a refused mesh file changed the picture")
        result = run(["--mesh", rest, "--export-mesh", os.path.join(folder, "nowhere", "x.mesh")], 1)
        check("cannot write" in result.stderr, f"unwritable export: {result.stderr!r}")
        result = run(["--pattern", "checkerboard", "x.png"], 2)

        check_graticule("graticule-level", (22, 0, 0), folder)
        check_graticule("graticule-spun", (22, 45, 0), folder)
        check_graticule("graticule-spun-back", (22, -105, 0), folder)

    for failure in failures[:40]:
        print("FAIL:", failure)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
