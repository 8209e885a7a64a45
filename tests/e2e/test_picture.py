"""The main window's picture on the X server, compared with reference screenshots.

Run with QUORVANE_UPDATE_REFERENCES=1 to write the references anew (then look at them).
"""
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
# Anti-aliased text may differ by a shade here and there; a changed control, a wrong
# percentage or a moved bar changes hundreds of pixels.
FUZZ = "8%"
MAX_DIFFERENT_PIXELS = 40


def window_shot(window, name):
    info = harness.window_info(window)
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name)
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (info["width"], info["height"], info["x"],
                                                                         info["y"]), "+repage", path],
                   check=True, capture_output=True)
    return path


def different_pixels(reference, shot):
    result = subprocess.run(["compare", "-metric", "AE", "-fuzz", FUZZ, reference, shot, "null:"],
                            capture_output=True, text=True)
    return int(float(result.stderr.split()[0]))


class PictureTest(unittest.TestCase):
    def check(self, window, name):
        time.sleep(0.25)  # a few ticks: hover and progress show at the next tick
        shot = window_shot(window, name)
        reference = os.path.join(REFERENCES, name)
        if UPDATE:
            os.replace(shot, reference)
            return
        self.assertTrue(os.path.exists(reference), "no reference " + name)
        self.assertLessEqual(different_pixels(reference, shot), MAX_DIFFERENT_PIXELS, name + " differs from " +
                             reference)

    def test_waiting_for_the_server_at_zero_percent_with_hover_and_press(self):
        server = harness.StallingServer()
        installer = harness.Installer(proxy=server.url).start()
        try:
            window = installer.main_window()
            harness.click_window(harness.wait_until(harness.tray_icons)[0])
            harness.wait_until(lambda: harness.is_viewable(window))
            harness.run(["xdotool", "mousemove", "0", "0"])
            self.check(window, "main-0-percent.png")
            harness.run(["xdotool", "mousemove", "--window", str(window), "495", "330"])
            self.check(window, "main-tray-button-hover.png")
            harness.run(["xdotool", "mousemove", "--window", str(window), *map(str, harness.CANCEL_BUTTON)])
            harness.run(["xdotool", "mousedown", "1"])
            self.check(window, "main-cancel-button-pressed.png")
            # Released outside the button: no question is asked.
            harness.run(["xdotool", "mousemove", "--window", str(window), "300", "150"])
            harness.run(["xdotool", "mouseup", "1"])
            time.sleep(0.2)
            self.assertEqual([], harness.visible_boxes())
        finally:
            installer.close()
            server.close()

    def test_halfway_through_the_download(self):
        half = harness.package_size() // 2
        run = harness.InstallerRun("--stall-after", half).start()
        try:
            window = run.show_window()
            harness.run(["xdotool", "mousemove", "0", "0"])
            harness.wait_until(lambda: "TavloHotSetup.exe" in run.server.requests(), what="the package request")
            time.sleep(1.0)  # the first half arrives at once, then the server stalls
            self.check(window, "main-halfway.png")
        finally:
            run.close()


if __name__ == "__main__":
    unittest.main()
