"""The installer's shell end to end: tray start, restore, single instance, placement."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


class ShellTest(unittest.TestCase):
    def setUp(self):
        self.server = harness.StallingServer()
        self.installer = harness.Installer(proxy=self.server.url)

    def tearDown(self):
        self.installer.close()
        self.server.close()

    def test_starts_in_tray_restores_on_click_and_stays_single(self):
        self.installer.start()
        window = self.installer.main_window()
        icons = harness.wait_until(harness.tray_icons, what="tray icon")
        self.assertEqual(1, len(icons), "one tray icon")
        self.assertFalse(harness.is_viewable(window), "the window starts hidden")

        harness.click_window(icons[0])
        harness.wait_until(lambda: harness.is_viewable(window), what="window shown after the tray click")
        info = harness.window_info(window)
        self.assertEqual((580, 380), (info["width"], info["height"]))
        self.assertEqual(((1024 - 580) // 2, (768 - 380) // 2), (info["x"], info["y"]))

        # Hide it again through the minimise glyph (top right, 512..536 × 20..48).
        harness.click_window(window, 524, 34)
        harness.wait_until(lambda: not harness.is_viewable(window), what="window hidden by the minimise glyph")
        self.assertEqual(1, len(harness.tray_icons()), "still one tray icon")

        second = self.installer.run_second_copy()
        self.assertEqual(1, second.returncode, "a second copy exits with 1")
        harness.wait_until(lambda: harness.is_viewable(window), what="first copy's window shown by the second")
        self.assertEqual(1, len(harness.tray_icons()), "the second copy docks no icon")
        self.assertEqual(1, len(harness.search("--class", "QuorvaneWnd")), "the second copy makes no window")

    def test_narrow_screen_puts_left_edge_at_minus_ten(self):
        xserver = harness.Xserver(559, 600)
        try:
            installer = harness.Installer(proxy=self.server.url, display=xserver.display)
            try:
                installer.start()
                window = installer.main_window(display=xserver.display)
                info = harness.window_info(window, display=xserver.display)
                self.assertEqual(-10, info["x"], "(559 - 580) / 2 rounds toward zero")
                self.assertEqual((600 - 380) // 2, info["y"])
            finally:
                installer.close()
        finally:
            xserver.close()


if __name__ == "__main__":
    unittest.main()
