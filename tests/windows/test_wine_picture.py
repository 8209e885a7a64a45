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
stretched: compared with the reference scaled the same way, within STRETCH_TOLERANCE.

Shots land in build/windows/wine/wine-<version>/picture/.
"""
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
        return stretched_differences(reference, shot)
    reference = picture.Image(os.path.join(picture.REFERENCES, name))
    # Inside a text box anything is allowed (the named exception): the box's pixels are
    # taken from the reference.
    for rect in boxes.values():
        for y in range(rect[1], min(rect[1] + rect[3], shot.height)):
            for x in range(rect[0], min(rect[0] + rect[2], shot.width)):
                shot.put(x, y, reference.at(x, y))
    return picture.differences(reference, shot, boxes)


STRETCH_FILTER = "Triangle"  # bilinear
STRETCH_TOLERANCE = 48


def stretched_differences(reference, shot):
    """Where a stretched shot differs from the stretched reference by more than the tolerance."""
    if (reference.width, reference.height) != (shot.width, shot.height):
        return ["size %dx%d, expected %dx%d" % (shot.width, shot.height, reference.width, reference.height)]
    worst, count, first = 0, 0, None
    for y in range(reference.height):
        for x in range(reference.width):
            a, b = reference.at(x, y), shot.at(x, y)
            difference = max(abs(a[i] - b[i]) for i in range(3))
            worst = max(worst, difference)
            if difference > STRETCH_TOLERANCE:
                count += 1
                first = first or (x, y)
    return ["%d pixels beyond %d, first at %s (worst %d)" % (count, STRETCH_TOLERANCE, first, worst)] if count else []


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
