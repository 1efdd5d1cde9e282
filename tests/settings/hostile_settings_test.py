#!/usr/bin/env python3
"""Hostile settings files through rolvex-render's --settings, which applies them as the
player does at start-up: a line with an infinite, undefined or out-of-range number leaves the
projector picture exactly as the clean file draws it (it used to give a white disc or a black
picture); a byte-order mark changes nothing; a settings path that is a FIFO or a link to
/dev/zero is refused at once instead of blocking or reading for ever.

Usage: hostile_settings_test.py BUILD_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

EARTH = "/usr/share/xplanet/images/earth.jpg"
BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
RENDER = os.path.join(os.path.abspath(BUILD), "rolvex-render")
TOOLS_PRESENT = shutil.which("compare") and os.path.exists(EARTH)

CLEAN = f'''# RolvexPlayer init file - Veldamore

Mode FILE
ImageFile "{EARTH}"
ImageFolder "" 0
Rotation 20 -35 10
RotTimeOut 2.5
CalibrationX 6 1.05
CalibrationY -4 0.95
ProjectorCalibration 12 -8
'''

HOSTILE_LINES = [
    "Rotation 1e39 0 0",
    "Rotation nan 0 0",
    "Rotation 0 inf 0",
    "CalibrationX inf 1",
    "CalibrationX 0 -1e39",
    "CalibrationY nan 1",
    "CalibrationY 0 1e999",
    "ProjectorCalibration nan 0",
    "ProjectorCalibration 0 inf",
    "RotTimeOut nan",
]


def differing_pixels(a, b):
    """Pixels that differ between two pictures (ImageMagick's absolute error count)."""
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return int(float(result.stderr.split()[0]))


@unittest.skipUnless(TOOLS_PRESENT, "needs ImageMagick and xplanet-images")
class HostileSettings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="rolvex-hostile-settings-")
        cls.clean_picture = cls.render_settings(CLEAN.encode(), "clean")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    @classmethod
    def render_settings(cls, text, name):
        settings = os.path.join(cls.work, name + ".ini")
        with open(settings, "wb") as f:
            f.write(text)
        picture = os.path.join(cls.work, name + ".png")
        result = subprocess.run([RENDER, "--settings", settings, picture], capture_output=True,
                                text=True, timeout=60)
        if result.returncode != 0:
            raise AssertionError(f"rolvex-render --settings {name}: {result.stderr}")
        return picture

    def test_clean_settings_change_the_picture(self):
        # Without this the comparisons below would prove nothing.
        plain = os.path.join(self.work, "plain.png")
        subprocess.run([RENDER, plain], check=True, capture_output=True, timeout=60)
        self.assertGreater(differing_pixels(self.clean_picture, plain), 20000)

    def test_a_refused_number_leaves_the_clean_picture(self):
        for number, line in enumerate(HOSTILE_LINES):
            with self.subTest(line=line):
                picture = self.render_settings((CLEAN + line + "\n").encode(), f"hostile{number}")
                self.assertEqual(differing_pixels(picture, self.clean_picture), 0)

    def test_a_byte_order_mark_changes_nothing(self):
        # The mark before a key whose loss would show: the calibration comes first.
        first = "CalibrationX 6 1.05\n"
        rest = CLEAN.replace("# RolvexPlayer init file - Veldamore\n\n", "").replace(first, "")
        picture = self.render_settings(b"\xef\xbb\xbf" + (first + rest).encode(), "marked")
        self.assertEqual(differing_pixels(picture, self.clean_picture), 0)

    def test_non_regular_settings_files_are_refused_at_once(self):
        fifo = os.path.join(self.work, "fifo.ini")
        os.mkfifo(fifo)
        zero = os.path.join(self.work, "zero.ini")
        os.symlink("/dev/zero", zero)
        for settings in (fifo, zero):
            with self.subTest(settings=os.path.basename(settings)):
                try:
                    result = subprocess.run([RENDER, "--settings", settings, os.path.join(self.work, "x.png")],
                                            capture_output=True, text=True, timeout=20)
                except subprocess.TimeoutExpired:
                    self.fail("rolvex-render did not end: the settings file was read as it is")
                self.assertEqual(result.returncode, 1)
                self.assertIn("Can't open init file", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
