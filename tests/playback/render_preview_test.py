#!/usr/bin/env python3
"""rolvex-render's show preview: --folder, --at, --seconds-per-image and --settings, each
checked against frames rendered from the single pictures with the orientation the show
should have at that time.

Usage: render_preview_test.py BUILD_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

EARTH = "/usr/share/xplanet/images/earth.jpg"
NIGHT = "/usr/share/xplanet/images/night.jpg"
BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
RENDER = os.path.join(os.path.abspath(BUILD), "rolvex-render")
TOOLS_PRESENT = shutil.which("compare") and os.path.exists(EARTH) and os.path.exists(NIGHT)


def render(*arguments, cwd=None):
    result = subprocess.run([RENDER, *arguments], capture_output=True, text=True, cwd=cwd)
    if result.returncode != 0:
        raise AssertionError(f"rolvex-render {' '.join(arguments)}: {result.stderr}")
    return result


def differing_pixels(a, b):
    """Pixels that differ between two pictures (ImageMagick's absolute error count)."""
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return int(float(result.stderr.split()[0]))


class ShowPreview(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Without the tools the test cannot check anything: that is a failure, not a pass.
        if not TOOLS_PRESENT:
            raise AssertionError("needs ImageMagick and xplanet-images (scripts/install-deps)")

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="rolvex-preview-")
        self.addCleanup(shutil.rmtree, self.work)

    def path(self, name):
        return os.path.join(self.work, name)

    def folder(self, name, pictures, csv=None):
        """A folder of links to the Earth pictures (None: a file that is not a picture)."""
        folder = self.path(name)
        os.makedirs(folder)
        for picture_name, source in pictures.items():
            target = os.path.join(folder, picture_name)
            if source is None:
                with open(target, "w") as f:
                    f.write("not a picture")
            else:
                os.symlink(source, target)
        if csv is not None:
            with open(os.path.join(folder, "rolvex.csv"), "w") as f:
                f.write(csv)
        return folder

    def assertSameFrame(self, frame, reference_arguments, limit=0):
        reference = self.path("reference.png")
        render(*reference_arguments, reference)
        differing = differing_pixels(frame, reference)
        self.assertLessEqual(differing, limit, f"{frame} against rolvex-render {reference_arguments}")

    def test_csv_timing_offsets_and_rates(self):
        show = self.folder("show", {"day.jpg": EARTH, "dark.jpg": NIGHT},
                           "# name, seconds, offsets, rates\n"
                           "day.jpg,2,0,0,0,0,30,0\n"
                           "dark.jpg,1,0,45,0,0,0,0\n")
        # (time, reference picture, reference angles): the day picture turns at 30 degrees
        # per second from 0; the dark one stands at its Y offset of 45; after 3 s the cycle
        # starts again with the day picture at 0 degrees.
        cases = [(0, EARTH, "0"), (1, EARTH, "30"), (2, EARTH, "60"), (2.5, NIGHT, "45"),
                 (3.5, EARTH, "15")]
        for at, picture, angle_y in cases:
            with self.subTest(at=at):
                frame = self.path(f"at-{at}.png")
                render("--folder", show, "--at", str(at), frame)
                # Sums of 1/60 s steps are not exactly the angle: allow edge pixels.
                self.assertSameFrame(frame, ["--angles", "0", angle_y, "0", picture],
                                     limit=0 if at == 0 else 400)

    def test_load_error_is_reported_and_playback_goes_on(self):
        folder = self.folder("broken", {"a.jpg": EARTH, "b.jpg": NIGHT, "c.jpg": None, "d.jpg": EARTH})
        frame = self.path("frame.png")
        result = render("--folder", folder, "--seconds-per-image", "2", "--at", "3", frame)
        self.assertIn("読み込みエラー： 3 個目のファイル\nc.jpg  ", result.stderr)
        # Two pictures loaded: index 1 at 3 s, then back to index 0 at 5 s.
        self.assertSameFrame(frame, [NIGHT])
        render("--folder", folder, "--seconds-per-image", "2", "--at", "5", frame)
        self.assertSameFrame(frame, [EARTH])
        # Without seconds per image the first entry stands.
        render("--folder", folder, "--at", "5", frame)
        self.assertSameFrame(frame, [EARTH])

    def test_listing_order_without_csv(self):
        folder = self.folder("listing", {"img10.jpg": EARTH, "img2.jpg": NIGHT, "notes.gif": None})
        frame = self.path("frame.png")
        render("--folder", folder, "--seconds-per-image", "1", "--at", "0.5", frame)
        self.assertSameFrame(frame, [NIGHT])  # img2 before img10
        render("--folder", folder, "--seconds-per-image", "1", "--at", "1.5", frame)
        self.assertSameFrame(frame, [EARTH])

    def test_settings_file_as_at_start_up(self):
        show = self.folder("saved", {"day.jpg": EARTH, "dark.jpg": NIGHT})
        settings = self.path("RolvexPlayer.ini")
        with open(settings, "w") as f:
            f.write("Mode FOLDER\n"
                    f'ImageFolder "{show}" 2\n'
                    "Rotation 10 20 0\n"
                    "CalibrationX 0.125 0.875\n"
                    "ProjectorCalibration 3 -2\n")
        frame = self.path("frame.png")
        render("--settings", settings, "--at", "2.5", frame)
        # dark.jpg sorts first; at 2.5 s with 2 s per picture the second, day.jpg, shows.
        self.assertSameFrame(frame, ["--rotation", "10", "20", "0", "--calibration-x", "0.125", "0.875",
                                     "--projector-calibration", "3", "-2", EARTH])

        with open(settings, "w") as f:
            f.write(f'Mode FILE\nImageFile "{NIGHT}"\nRotation 0 0 30\n')
        render("--settings", settings, frame)
        self.assertSameFrame(frame, ["--rotation", "0", "0", "30", NIGHT])

    def test_unreadable_picture_in_settings_keeps_the_test_pattern(self):
        settings = self.path("RolvexPlayer.ini")
        with open(settings, "w") as f:
            f.write(f'Mode FILE\nImageFile "{self.path("missing.jpg")}"\n')
        frame = self.path("frame.png")
        result = render("--settings", settings, frame)
        self.assertIn("ファイルの読み込みに失敗しました", result.stderr)
        self.assertSameFrame(frame, [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
