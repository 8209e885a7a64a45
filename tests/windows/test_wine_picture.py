"""The Windows program's picture under Wine, checked as strictly as the Linux one.

The main window (at 0 %, at 44 % and with the tray button under the pointer) and the three
questions are compared with the references of tests/e2e/test_picture.py, exactly outside
the text boxes, on a desktop of 96 and one of 144 DPI (the LogPixels setting a DPI-unaware
program sees on a scaled Windows desktop): apart from text, the picture must not change
with the DPI. Needs scripts/windows-build to have run.

Named exception, the only one: inside the text boxes Wine lays out and rasterises the glyphs
with its own engine, not Pango, so the text boxes are not compared here (the Linux test
compares them, and the layer's text placement is judged by Wine in the conformance tests).
That includes the main window's progress line where it shows through the cancel question's
shadow (the question is centred on the main window, so the line lies at a fixed place in it).

Where the system stretches a DPI-unaware program's windows (Wine 10 stands in for Windows 10
there), the window at 144 DPI is 1.5 times the size, and its picture is the reference
stretched: judged against the reference as any stretch of it may look (see STRETCH_SLACK).

Shots land in build/windows/wine/wine-<version>/picture/.
"""
import math
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_harness as wine  # noqa: E402
from wine_harness import harness, wait_until  # noqa: E402

sys.path.insert(0, os.path.join(harness.TOP, "tests", "e2e"))
import test_picture as picture  # noqa: E402

SHOTS = os.path.join(wine.WINE_DIR, "picture")
TRAY_BUTTON = (495, 330)
AWAY = (1000, 740)  # a corner of the desktop where the pointer touches nothing


def setUpModule():
    for path in (wine.EXE, wine.PACKAGE, wine.PRODUCT_WINDOW):
        if not os.path.exists(path):
            raise unittest.SkipTest(f"{path} is missing: run scripts/windows-build first")
    wine.make_template()
    os.makedirs(SHOTS, exist_ok=True)


def dpi_template(dpi):
    """The Wine prefix template with the desktop's LogPixels set to `dpi`, made once per
    template (reg.exe runs without a display and with no other wineserver of the prefix)."""
    path = "%s-%d-dpi" % (wine.TEMPLATE, dpi)
    stamp = os.path.join(path, ".quorvane-template")
    if harness.read_text(stamp) == harness.read_text(os.path.join(wine.TEMPLATE, ".quorvane-template")):
        return path
    shutil.rmtree(path, ignore_errors=True)
    subprocess.run(["cp", "-a", wine.TEMPLATE, path], check=True)
    os.remove(stamp)
    env = dict(wine.BASE_ENV, WINEPREFIX=path, DISPLAY="")
    subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                    "/d", str(dpi), "/f"], env=env, check=True, capture_output=True, timeout=120)
    subprocess.run(["wineserver", "-w"], env=env, timeout=120)
    shutil.copy(os.path.join(wine.TEMPLATE, ".quorvane-template"), stamp)
    return path


# The main window's progress line (230, 258, 120, 15) in the coordinates of a question
# centred on it: 110 and 90 pixels in.
TEXT_BEHIND_THE_SHADOW = {"box-stop-install.png": {"progress line behind the shadow": (120, 168, 120, 15)}}


def scaled_reference(name, scale):
    """The reference of `name`, stretched by `scale` as the system stretches a window."""
    path = os.path.join(SHOTS, "reference-x%g-%s" % (scale, name))
    subprocess.run(["convert", os.path.join(picture.REFERENCES, name), "-filter", STRETCH_FILTER,
                    "-resize", "%g%%" % (scale * 100), path], check=True, capture_output=True)
    return path


def scaled_box(rect, scale):
    """A text box in stretched pixels, one pixel wider each way for the blend at its edges."""
    left, top = int(rect[0] * scale) - 1, int(rect[1] * scale) - 1
    right, bottom = int((rect[0] + rect[2]) * scale + 0.999) + 1, int((rect[1] + rect[3]) * scale + 0.999) + 1
    return (left, top, right - left, bottom - top)


def compare(name, shot_path, scale=1):
    """Differences of a shot from its reference outside the text boxes, as strings."""
    shot = picture.Image(shot_path)
    boxes = dict(picture.text_boxes_of(name), **TEXT_BEHIND_THE_SHADOW.get(name, {}))
    if scale != 1:
        reference = picture.Image(scaled_reference(name, scale))
        boxes = {what: scaled_box(rect, scale) for what, rect in boxes.items()}
        for rect in boxes.values():
            for y in range(rect[1], min(rect[1] + rect[3], shot.height)):
                for x in range(rect[0], min(rect[0] + rect[2], shot.width)):
                    shot.put(x, y, reference.at(x, y))
        return stretched_differences(picture.Image(os.path.join(picture.REFERENCES, name)), reference, shot, scale)
    reference = picture.Image(os.path.join(picture.REFERENCES, name))
    # Inside a text box anything is allowed (the named exception): the box's pixels are
    # taken from the reference.
    for rect in boxes.values():
        for y in range(rect[1], min(rect[1] + rect[3], shot.height)):
            for x in range(rect[0], min(rect[0] + rect[2], shot.width)):
                shot.put(x, y, reference.at(x, y))
    return picture.differences(reference, shot, boxes)


# How a stretched shot is judged. The system's stretch filter and where it puts pixel centres
# are its own (Wine's puts an edge that falls between two pixels up to a pixel away from where
# ImageMagick's bilinear one does: measured at 144 DPI, the button edges differ by up to 143),
# so an exact comparison, or one within a fixed tolerance, would judge the filter, not the
# program. A stretched pixel is instead right when each channel lies within the range of the
# source pixels any filter may draw it from (those within half a pixel of where it maps to),
# give or take STRETCH_SLACK for rounding: flat areas must keep their exact colours,
# edges may fall anywhere between their two sides, and a colour that is not there, an element
# missing or moved by more than a source pixel is still found.
STRETCH_FILTER = "Triangle"  # bilinear: the reference as it is shown and saved beside the shot
STRETCH_SLACK = 2


def stretched_differences(source, scaled, shot, scale):
    """Where a stretched shot lies outside what stretching `source` (the reference) may give."""
    if (scaled.width, scaled.height) != (shot.width, shot.height):
        return ["size %dx%d, expected %dx%d" % (shot.width, shot.height, scaled.width, scaled.height)]

    def window(position, limit):
        # The source pixels on either side of where the pixel's centre maps to, whatever the
        # filter's convention (centres or corners) within half a source pixel.
        centre = (position + 0.5) / scale - 0.5
        return range(max(0, math.floor(centre - 0.5)), min(limit, math.ceil(centre + 0.5) + 1))

    count, first, worst = 0, None, 0
    for y in range(shot.height):
        rows = window(y, source.height)
        for x in range(shot.width):
            got = shot.at(x, y)
            near = scaled.at(x, y)
            if max(abs(got[i] - near[i]) for i in range(3)) <= STRETCH_SLACK:
                continue
            around = [source.at(u, v) for v in rows for u in window(x, source.width)]
            beyond = max(max(min(c[i] for c in around) - got[i], got[i] - max(c[i] for c in around), 0)
                         for i in range(3))
            if beyond > STRETCH_SLACK:
                count += 1
                first = first or (x, y)
                worst = max(worst, beyond)
    return ["%d pixels outside what stretching gives, first at %s (by up to %d)" % (count, first, worst)] if count else []


class WinePictureTest(unittest.TestCase):
    DPI = 96

    def setUp(self):
        self.display = wine.Display()
        self.runs = []

    def tearDown(self):
        for run_ in self.runs:
            run_.close()
        self.display.close()

    def start(self, *switches, product=False):
        run_ = wine.WineRun(self.display, *switches, template=dpi_template(self.DPI), dpi=self.DPI)
        self.runs.append(run_)
        self.scale = run_.scale
        if product:
            run_.start_product()
        return run_.start()

    def pointer(self, x, y, window=None):
        """To (x, y) of the screen, or of `window` in the program's own pixels."""
        where = ["--window", str(window)] if window else []
        if window:
            x, y = round(x * self.scale), round(y * self.scale)
        harness.run(["xdotool", "mousemove", *where, str(x), str(y)], env=self.display.env())

    def check(self, window, name, found_differences=None):
        """Shoots the window (after a few ticks) and compares it with its reference."""
        time.sleep(0.5)
        info = harness.window_info(window, self.display.display)
        path = os.path.join(SHOTS, "%d-dpi-%s" % (self.DPI, name))
        subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (info["width"], info["height"],
                                                                             info["x"], info["y"]), "+repage", path],
                       env=self.display.env(), check=True, capture_output=True)
        found = compare(name, path, self.scale)
        if found_differences is not None:
            found_differences.extend("%s: %s" % (name, f) for f in found)
        else:
            self.assertEqual([], found, "%s at %d DPI differs from its reference; shot %s" % (name, self.DPI, path))

    def test_main_window_at_zero_percent_and_with_hover(self):
        # The package request stalls before its first byte: the bar stays empty.
        run_ = self.start("--stall-after", "0")
        window = run_.show_window()
        self.pointer(*AWAY)
        self.check(window, "main-0-percent.png")
        self.pointer(*TRAY_BUTTON, window=window)
        self.check(window, "main-tray-button-hover.png")

    def test_main_window_at_44_percent(self):
        run_ = self.start("--stall-after", str(os.path.getsize(wine.PACKAGE) // 2))
        window = run_.show_window()
        self.pointer(*AWAY)
        wait_until(run_.package_files, timeout=60, what="the download to begin")
        time.sleep(1.0)
        self.check(window, "main-44-percent.png")

    def test_the_three_questions(self):
        run_ = self.start("--stall-after", "0")
        window = run_.show_window()
        run_.click(window, *harness.CANCEL_BUTTON)
        box = run_.wait_for_box()
        self.pointer(*AWAY)
        self.check(box, "box-stop-install.png")
        run_.close()
        self.runs.remove(run_)

        run_ = self.start("--wrong-digest")
        box = run_.wait_for_box(timeout=90)
        self.pointer(*AWAY)
        self.check(box, "box-reinstall.png")
        run_.close()
        self.runs.remove(run_)

        run_ = self.start(product=True)
        box = run_.wait_for_box(timeout=90)
        self.pointer(*AWAY)
        self.check(box, "box-product-running.png")


class WinePictureAt144DpiTest(WinePictureTest):
    DPI = 144


if __name__ == "__main__":
    unittest.main()
