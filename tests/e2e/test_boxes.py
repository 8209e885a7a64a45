"""The three questions end to end, answered with the mouse like a user would."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

SHOTS = os.environ.get("QUORVANE_SHOTS", os.path.join(harness.BUILD, "e2e-shots"))


def save(name):
    os.makedirs(SHOTS, exist_ok=True)
    harness.screenshot(os.path.join(SHOTS, name))


class BoxesTest(unittest.TestCase):
    def setUp(self):
        self.product = None

    def tearDown(self):
        self.run_.close()
        if self.product:
            self.product.close()

    def slow_download(self, seconds=20):
        return harness.InstallerRun("--rate", max(harness.package_size() // seconds, 1000))

    def test_cancel_answered_no_lets_the_install_go_on(self):
        self.run_ = harness.InstallerRun("--rate", harness.package_size() // 3 + 1).start()
        window = self.run_.show_window()
        harness.wait_until(self.run_.package_files, what="the download to begin")
        harness.click_window(window, *harness.CANCEL_BUTTON)
        box = harness.wait_for_box()
        info = harness.window_info(box)
        self.assertEqual((360, 200), (info["width"], info["height"]))
        self.assertEqual((222 + 110, 194 + 90), (info["x"], info["y"]), "centred on the main window")
        time.sleep(0.2)
        save("box-stop-install.png")
        harness.answer(box, yes=False)
        self.assertEqual(0, self.run_.wait_exit())
        self.assertEqual(['["/S"]'], self.run_.package_runs(), "the install went on")

    def test_reinstall_yes_runs_again_with_a_new_file_then_closes_on_the_second_failure(self):
        paced = harness.package_size() // 2 + 1
        self.run_ = harness.InstallerRun("--wrong-digest", "--rate", paced).start()
        box = self.run_.wait_for_box()
        first = set(self.run_.seen_packages)
        time.sleep(0.2)
        save("box-reinstall.png")
        self.assertTrue(first, "the first run downloaded a package")
        time.sleep(1.1)  # the file name is seeded from the time in seconds
        harness.answer(box, yes=True)
        self.assertEqual(0, self.run_.wait_exit())
        self.assertEqual([], harness.visible_boxes(), "no second question")
        second = self.run_.seen_packages - first
        self.assertTrue(second, "the second run used a new package file name")
        self.assertEqual(2, self.run_.server.requests().count("GET http://update.tavlohot.example/upgrade.php"))
        self.assertEqual(set(), self.run_.package_files())

    def test_reinstall_no_closes(self):
        self.run_ = harness.InstallerRun("--wrong-digest").start()
        harness.answer(harness.wait_for_box(), yes=False)
        self.assertEqual(0, self.run_.wait_exit())
        self.assertEqual(1, self.run_.server.requests().count("/upgrade.php"))

    def test_product_running_answered_no_closes_without_running_the_package(self):
        self.product = harness.FakeProduct()
        self.run_ = harness.InstallerRun().start()
        box = harness.wait_for_box()
        time.sleep(0.2)
        save("box-product-running.png")
        self.assertIn("Source    REG_SZ    common_tlupdate", self.run_.record(), "the record was written first")
        harness.answer(box, yes=False)
        self.assertEqual(0, self.run_.wait_exit())
        self.assertEqual([], self.run_.package_runs())
        self.assertEqual(set(), self.run_.package_files())

    def test_product_running_answered_yes_runs_the_package(self):
        self.product = harness.FakeProduct()
        self.run_ = harness.InstallerRun().start()
        harness.answer(harness.wait_for_box(), yes=True)
        self.assertEqual(0, self.run_.wait_exit())
        self.assertEqual(['["/S"]'], self.run_.package_runs())

    def test_a_cancel_box_left_open_closes_by_itself_when_the_run_ends(self):
        self.run_ = harness.InstallerRun("--rate", harness.package_size() // 3 + 1).start()
        window = self.run_.show_window()
        harness.wait_until(self.run_.package_files, what="the download to begin")
        harness.click_window(window, *harness.CANCEL_BUTTON)
        harness.wait_for_box()
        # Nobody answers: the worker withdraws the question and the install completes.
        self.assertEqual(0, self.run_.wait_exit(timeout=60))
        self.assertEqual(['["/S"]'], self.run_.package_runs())

    def test_the_box_drags_with_the_left_button(self):
        self.run_ = self.slow_download().start()
        window = self.run_.show_window()
        harness.click_window(window, *harness.CLOSE_GLYPH)
        box = harness.wait_for_box()
        before = harness.window_info(box)
        # The drag anchors at the cursor position read when the press is handled, as
        # Windows' GetCursorPos gives it: let each event be handled before the next.
        harness.run(["xdotool", "mousemove", "--window", str(box), "40", "100"])
        time.sleep(0.2)
        harness.run(["xdotool", "mousedown", "1"])
        time.sleep(0.2)
        harness.run(["xdotool", "mousemove_relative", "--", "30", "20"])
        time.sleep(0.2)
        harness.run(["xdotool", "mousemove_relative", "--", "10", "5"])
        time.sleep(0.2)
        harness.run(["xdotool", "mouseup", "1"])
        time.sleep(0.2)
        after = harness.window_info(box)
        self.assertEqual((before["x"] + 40, before["y"] + 25), (after["x"], after["y"]))
        harness.answer(box, yes=True)
        self.assertEqual(0, self.run_.wait_exit(timeout=15))


if __name__ == "__main__":
    unittest.main()
