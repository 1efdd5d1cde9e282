#!/usr/bin/env python3
"""rolvex-convert: arguments, failure messages, PAM and PNG output against oiiotool, --fit.

Usage: rolvex_convert_test.py BUILD_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

EARTH = "/usr/share/xplanet/images/earth.jpg"
BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
CONVERT_TOOL = os.path.join(os.path.abspath(BUILD), "rolvex-convert")
TOOLS_PRESENT = all(shutil.which(t) for t in ("convert", "oiiotool")) and os.path.exists(EARTH)


def run_tool(*arguments):
    return subprocess.run([CONVERT_TOOL, *arguments], capture_output=True, text=True)


def read_pam(path):
    """(width, height, depth, tupltype, samples top row first)."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    lines = data[:end].decode("ascii").split("\n")
    assert lines[0] == "P7", lines[0]
    fields = dict(line.split(" ", 1) for line in lines[1:] if " " in line)
    width, height, depth = int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"])
    assert fields["MAXVAL"] == "255"
    samples = data[end:]
    assert len(samples) == width * height * depth, (len(samples), width, height, depth)
    return width, height, depth, fields["TUPLTYPE"], samples


def reference(path):
    """oiiotool's decode: (width, height, channels, 8-bit samples top row first); 16-bit
    samples keep their high byte, alpha stays unassociated."""
    dump = subprocess.run(["oiiotool", "--dumpdata", "--iconfig", "oiio:UnassociatedAlpha", "1", path],
                          capture_output=True, text=True, check=True).stdout.splitlines()
    header = dump[0]
    name, rest = header.split(" : ", 1)
    size = rest.split(",")[0].split("x")
    width, height = int(size[0]), int(size[1])
    shift = 8 if "uint16" in header else 0
    samples = bytearray()
    channels = 0
    for line in dump[1:]:
        line = line.strip()
        if not line.startswith("Pixel ("):
            continue
        values = line.split(":", 1)[1].split("(")[0].split()
        channels = len(values)
        samples.extend(int(v) >> shift for v in values)
    assert len(samples) == width * height * channels
    return width, height, channels, bytes(samples)


class Arguments(unittest.TestCase):
    def test_bad_arguments_print_usage_and_give_status_2(self):
        for arguments in ([], ["one"], ["a", "b", "c"], ["--fit"], ["--fit", "a"], ["--bogus", "a", "b"],
                          ["--fit", "--fit", "a.png"], ["in.jpg", "out.jpg"], ["in.jpg", "out"], ["", "out.png"]):
            with self.subTest(arguments=arguments):
                result = run_tool(*arguments)
                self.assertEqual(result.returncode, 2)
                self.assertIn("usage: rolvex-convert [--fit] INPUT OUTPUT", result.stderr)
                self.assertEqual(result.stdout, "")


class Failures(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="rolvex-convert-")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def expect_one_line(self, input_path, output_path, reason_part):
        """One line of the tool's own, last; the decoding libraries may print theirs first."""
        result = run_tool(input_path, output_path)
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.splitlines()
        own = [line for line in lines if line.startswith("rolvex-convert: ")]
        self.assertEqual(len(own), 1, result.stderr)
        self.assertTrue(lines and lines[-1] == own[0], result.stderr)
        self.assertTrue(own[0].startswith("rolvex-convert: " + input_path + ": "), own[0])
        self.assertIn(reason_part, own[0])
        self.assertFalse(os.path.exists(output_path))

    def test_unreadable_inputs_fail_with_one_line(self):
        with open(self.path("junk.jpg"), "wb") as f:
            f.write(b"\x00" * 500)
        with open(self.path("picture.sgi"), "wb") as f:
            f.write(b"\x01\xda" + b"\x00" * 600)
        with open(self.path("short.bmp"), "wb") as f:
            f.write(b"BM" + b"\x00" * 10)
        os.mkdir(self.path("folder.png"))
        self.expect_one_line(self.path("missing.png"), self.path("out.png"), "cannot open")
        self.expect_one_line(self.path("junk.jpg"), self.path("out.pam"), "JPEG")
        self.expect_one_line(self.path("picture.sgi"), self.path("out.png"), "SGI sample size")
        self.expect_one_line(self.path("short.bmp"), self.path("out.png"), "short")
        self.expect_one_line(self.path("folder.png"), self.path("out.png"), "directory")
        self.expect_one_line(self.path("noext"), self.path("out.png"), "unknown file type")

    def test_unwritable_output_fails_with_one_line(self):
        source = self.path("small.png")
        subprocess.run(["convert", EARTH, "-resize", "8x4!", source], check=True)
        output = self.path("no/such/folder/out.png")
        result = run_tool(source, output)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.splitlines(), ["rolvex-convert: " + output + ": cannot write the file"])


class Conversion(unittest.TestCase):
    # (file, ImageMagick options, channels written, PAM tuple type)
    CASES = [
        ("rgb.jpg", ["-resize", "61x31!"], 3, "RGB"),
        ("grey.jpg", ["-resize", "61x31!", "-type", "Grayscale"], 1, "GRAYSCALE"),
        ("rgba.png", ["-resize", "61x31!", "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "PNG32:"], 4, "RGB_ALPHA"),
        ("grey.png", ["-resize", "61x31!", "-colorspace", "Gray", "-define", "png:color-type=0"], 4, "RGB_ALPHA"),
        ("rgb16.tif", ["-resize", "61x31!", "-depth", "16"], 3, "RGB"),
        ("palette.tif", ["-resize", "61x31!", "-colors", "40", "-type", "Palette"], 3, "RGB"),
        ("rgb.bmp", ["-resize", "61x31!", "-type", "TrueColor", "BMP3:"], 3, "RGB"),
    ]

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="rolvex-convert-")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def make(self, name, options):
        path = self.path(name)
        coder = options[-1] if options and options[-1].endswith(":") else ""
        rest = options[:-1] if coder else options
        subprocess.run(["convert", EARTH, *rest, coder + path], check=True)
        return path

    def test_pam_and_png_match_the_reference_top_row_first(self):
        for name, options, channels, tuple_type in self.CASES:
            with self.subTest(name=name):
                source = self.make(name, options)
                pam, png = self.path(name + ".pam"), self.path(name + ".png")
                for output in (pam, png):
                    result = run_tool(source, output)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stderr, "")
                width, height, depth, pam_type, samples = read_pam(pam)
                self.assertEqual((width, height, depth, pam_type), (61, 31, channels, tuple_type))

                ref_width, ref_height, ref_channels, ref = reference(source)
                self.assertEqual((ref_width, ref_height), (61, 31))
                expected = bytearray()
                for i in range(61 * 31):
                    pixel = ref[i * ref_channels:(i + 1) * ref_channels]
                    if channels == 1:
                        expected.append(pixel[0])
                        continue
                    colour = pixel[:3] if ref_channels >= 3 else bytes([pixel[0]] * 3)
                    expected.extend(colour)
                    if channels == 4:
                        has_alpha = ref_channels in (2, 4)
                        expected.append(pixel[-1] if has_alpha else 255)
                self.assertEqual(samples, bytes(expected))

                # The PNG holds the same samples.
                png_width, png_height, png_channels, png_samples = reference(png)
                self.assertEqual((png_width, png_height, png_channels), (61, 31, channels))
                self.assertEqual(png_samples, samples)

    def test_fit_of_a_2048_by_1024_picture_is_the_picture_itself(self):
        plain, fitted = self.path("plain.pam"), self.path("fitted.pam")
        self.assertEqual(run_tool(EARTH, plain).returncode, 0)
        result = run_tool("--fit", EARTH, fitted)
        self.assertEqual(result.returncode, 0, result.stderr)
        width, height, depth, _, rgb = read_pam(plain)
        self.assertEqual((width, height, depth), (2048, 1024, 3))
        fit_width, fit_height, fit_depth, fit_type, rgba = read_pam(fitted)
        self.assertEqual((fit_width, fit_height, fit_depth, fit_type), (2048, 1024, 4, "RGB_ALPHA"))
        self.assertEqual(rgba[0::4], rgb[0::3])
        self.assertEqual(rgba[1::4], rgb[1::3])
        self.assertEqual(rgba[2::4], rgb[2::3])
        self.assertEqual(rgba[3::4], b"\xff" * (2048 * 1024))

    def test_fit_keeps_a_constant_picture_constant(self):
        for name in ("flat.bmp", "flat.png"):
            with self.subTest(name=name):
                source = self.path(name)
                subprocess.run(["convert", "-size", "300x150", "xc:#336699", "-type", "TrueColor", source], check=True)
                output = self.path(name + ".pam")
                result = run_tool("--fit", source, output)
                self.assertEqual(result.returncode, 0, result.stderr)
                width, height, depth, _, rgba = read_pam(output)
                self.assertEqual((width, height, depth), (2048, 1024, 4))
                self.assertEqual(rgba, bytes([0x33, 0x66, 0x99, 0xFF]) * (2048 * 1024))

    def test_fit_failure_names_the_input(self):
        output = self.path("out.png")
        result = run_tool("--fit", self.path("missing.jpg"), output)
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("rolvex-convert: " + self.path("missing.jpg") + ": "), lines[0])


if __name__ == "__main__":
    # A missing tool or fixture source is a broken set-up, not a reason to pass.
    missing = [what for what, present in (("rolvex-convert", os.access(CONVERT_TOOL, os.X_OK)),
                                          ("ImageMagick, oiiotool and the Earth picture", TOOLS_PRESENT))
               if not present]
    if missing:
        print("rolvex_convert_test: missing " + ", ".join(missing), file=sys.stderr)
        sys.exit(1)
    unittest.main(argv=sys.argv[:1], verbosity=2)
