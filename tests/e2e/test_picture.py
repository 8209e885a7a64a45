"""Both windows' pictures on a compositing X server, compared with reference screenshots.

The test runs its own Xvfb with a compositing manager and the tray host, so the soft
shadow around each window is blended over the desktop and its alpha is part of what is
compared. Every pixel must equal the reference's exactly, except inside the boxes that
hold text, where anti-aliasing may differ by a shade between font versions: there a pixel
counts as different only when a channel is off by more than TEXT_SHADE, and at most
TEXT_PIXELS such pixels are allowed per box. A changed control state, a percentage off by
a digit or a bar a pixel too long all fail.

Run with QUORVANE_UPDATE_REFERENCES=1 to write the references anew (then look at them).
"""
import contextlib
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

REFERENCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference")
SHOTS = os.environ.get("QUORVANE_SHOTS", os.path.join(harness.BUILD, "e2e-shots"))
UPDATE = os.environ.get("QUORVANE_UPDATE_REFERENCES") == "1"
TEXT_SHADE = 32
TEXT_PIXELS = 3

# Boxes (x, y, width, height in window pixels) whose text may be anti-aliased differently.
MAIN_TEXT = {
    "title": (32, 30, 90, 15),
    "progress line": (230, 258, 120, 15),
    "cancel caption": (358, 322, 59, 18),
    "tray caption": (453, 322, 84, 18),
}
BOX_TEXT = {
    "title": (30, 28, 90, 15),
    "yes caption": (163, 142, 59, 18),
    "no caption": (258, 142, 59, 18),
}
QUESTION = {  # textRect of each kind
    "box-stop-install.png": (89, 95, 220, 15),
    "box-reinstall.png": (118, 95, 180, 15),
    "box-product-running.png": (89, 88, 220, 30),
}
BAR = (35, 287, 510, 10)


class Image:
    """An RGB screenshot as raw bytes (ImageMagick converts)."""

    def __init__(self, path):
        size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True, text=True)
        self.width, self.height = map(int, size.stdout.split())
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
        self.pixels = bytearray(raw)

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def put(self, x, y, rgb):
        i = (y * self.width + x) * 3
        self.pixels[i:i + 3] = bytes(rgb)


def differences(reference, shot, text_boxes):
    """Where shot differs from reference, as a list of "what: count" strings (empty: equal)."""
    if (reference.width, reference.height) != (shot.width, shot.height):
        return ["size %dx%d, expected %dx%d" % (shot.width, shot.height, reference.width, reference.height)]

    def in_box(x, y, box):
        return box[0] <= x < box[0] + box[2] and box[1] <= y < box[1] + box[3]

    exact = 0
    shaded = {name: 0 for name in text_boxes}
    first = None
    for y in range(reference.height):
        row = y * reference.width * 3
        if reference.pixels[row:row + reference.width * 3] == shot.pixels[row:row + reference.width * 3]:
            continue
        for x in range(reference.width):
            a, b = reference.at(x, y), shot.at(x, y)
            if a == b:
                continue
            box = next((name for name, r in text_boxes.items() if in_box(x, y, r)), None)
            if box is None:
                exact += 1
                first = first or (x, y)
            elif max(abs(a[i] - b[i]) for i in range(3)) > TEXT_SHADE:
                shaded[box] += 1
    found = []
    if exact:
        found.append("%d pixels outside text, first at %s" % (exact, first))
    found += ["%s: %d pixels" % (name, count) for name, count in shaded.items() if count > TEXT_PIXELS]
    return found


def window_shot(window, name):
    info = harness.window_info(window)
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name)
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (info["width"], info["height"], info["x"],
                                                                         info["y"]), "+repage", path],
                   check=True, capture_output=True)
    return path


def text_boxes_of(name):
    if name in QUESTION:
        return dict(BOX_TEXT, question=QUESTION[name])
    return MAIN_TEXT


class CompositingServer(harness.PrivateX):
    """Xvfb with xcompmgr and the tray host, made the display of the harness and of every
    installer this test starts."""

    def __init__(self):
        super().__init__("--compositor")
        self.previous = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = self.display

    def close(self):
        super().close()
        if self.previous is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.previous


server = None


def setUpModule():
    global server
    server = CompositingServer()


def tearDownModule():
    server.close()


@contextlib.contextmanager
def shown_stalled_installer():
    """The installer waiting in its update query (the server never answers), its window
    restored from the tray icon; yields the main window."""
    stalling = harness.StallingServer()
    installer = harness.Installer(proxy=stalling.url).start()
    try:
        window = installer.main_window()
        harness.click_window(harness.wait_until(harness.tray_icons)[0])
        harness.wait_until(lambda: harness.is_viewable(window))
        yield window
    finally:
        installer.close()
        stalling.close()


class PictureTest(unittest.TestCase):
    def check(self, window, name):
        """Compares the window with its reference and returns the shot."""
        time.sleep(0.25)  # a few ticks: hover and progress show at the next tick
        shot = window_shot(window, name)
        reference = os.path.join(REFERENCES, name)
        if UPDATE:
            subprocess.run(["cp", shot, reference], check=True)
            return Image(shot)
        self.assertTrue(os.path.exists(reference), "no reference " + name)
        image = Image(shot)
        found = differences(Image(reference), image, text_boxes_of(name))
        self.assertEqual([], found, name + " differs from " + reference)
        return image

    def assertDiffers(self, reference_name, shot, what):
        if UPDATE:
            return
        found = differences(Image(os.path.join(REFERENCES, reference_name)), shot, text_boxes_of(reference_name))
        self.assertNotEqual([], found, what + " compares as equal to " + reference_name)

    def test_waiting_for_the_server_at_zero_percent_with_hover_and_press(self):
        with shown_stalled_installer() as window:
            harness.run(["xdotool", "mousemove", "0", "0"])
            self.check(window, "main-0-percent.png")
            harness.run(["xdotool", "mousemove", "--window", str(window), "495", "330"])
            hover = self.check(window, "main-tray-button-hover.png")
            self.assertDiffers("main-0-percent.png", hover, "the tray button under the pointer")
            harness.run(["xdotool", "mousemove", "--window", str(window), *map(str, harness.CANCEL_BUTTON)])
            harness.run(["xdotool", "mousedown", "1"])
            self.check(window, "main-cancel-button-pressed.png")
            # Released outside the button: no question is asked.
            harness.run(["xdotool", "mousemove", "--window", str(window), "300", "150"])
            harness.run(["xdotool", "mouseup", "1"])
            time.sleep(0.2)
            self.assertEqual([], harness.visible_boxes())

    def shot_at(self, fraction, name, compare=True):
        """The main window with the download stalled after `fraction` of the package; compared
        with its reference unless `compare` is false."""
        run = harness.InstallerRun("--stall-after", int(harness.package_size() * fraction)).start()
        try:
            window = run.show_window()
            harness.run(["xdotool", "mousemove", "0", "0"])
            harness.wait_until(lambda: "TavloHotSetup.exe" in run.server.requests(), what="the package request")
            time.sleep(1.0)  # the first part arrives at once, then the server stalls
            if compare:
                return self.check(window, name)
            time.sleep(0.25)
            return Image(window_shot(window, name))
        finally:
            run.close()

    def test_progress_line_and_bar_at_44_percent(self):
        shot = self.shot_at(0.50, "main-44-percent.png")
        # The bar three pixels too long: the stripes go on past the fill's end.
        fill_end = next(x for x in range(BAR[0] + BAR[2] - 1, BAR[0], -1) if self.is_fill(shot.at(x, 292)))
        for y in range(BAR[1], BAR[1] + BAR[3]):
            for x in range(fill_end + 1, fill_end + 4):
                shot.put(x, y, shot.at(x - 14, y))
        self.assertDiffers("main-44-percent.png", shot, "a bar three pixels too long")

    def test_a_progress_line_off_by_a_digit_fails(self):
        shot = self.shot_at(0.455, "main-40-percent.png", compare=False)
        self.assertDiffers("main-44-percent.png", shot, "the window at 40 %")

    @staticmethod
    def is_fill(rgb):
        return rgb[2] - rgb[0] > 60

    def test_the_three_questions(self):
        # The cancel question over the shown main window, which waits in its query.
        with shown_stalled_installer() as window:
            harness.click_window(window, *harness.CANCEL_BUTTON)
            box = harness.wait_for_box()
            harness.run(["xdotool", "mousemove", "0", "0"])
            self.check(box, "box-stop-install.png")
        # The retry question after a package with a wrong digest; the main window stays hidden.
        run = harness.InstallerRun("--wrong-digest").start()
        try:
            box = run.wait_for_box()
            harness.run(["xdotool", "mousemove", "0", "0"])
            self.check(box, "box-reinstall.png")
        finally:
            run.close()
        # The running-product question.
        product = harness.FakeProduct()
        run = harness.InstallerRun().start()
        try:
            box = harness.wait_for_box()
            harness.run(["xdotool", "mousemove", "0", "0"])
            self.check(box, "box-product-running.png")
        finally:
            run.close()
            product.close()


if __name__ == "__main__":
    unittest.main()
