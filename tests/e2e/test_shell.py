"""The installer's shell end to end: tray start, restore, single instance, placement.

The notification area is Debian's trayer on an X server of the test's own."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


class ShellTest(harness.StalledInstallerTest):
    def test_starts_in_tray_restores_on_click_and_stays_single(self):
        self.x = harness.PrivateX("--trayer")
        display = self.x.display
        self.installer = harness.Installer(proxy=self.server.url, display=display)
        self.installer.start()
        window = self.installer.main_window(display=display)
        icons = harness.wait_until(lambda: harness.tray_icons(display=display), what="tray icon")
        self.assertEqual(1, len(icons), "one tray icon")
        self.assertFalse(harness.is_viewable(window, display=display), "the window starts hidden")

        icon = harness.window_info(icons[0], display=display)
        harness.click_window(icons[0], icon["width"] // 2, icon["height"] // 2, display=display)
        harness.wait_until(lambda: harness.is_viewable(window, display=display),
                           what="window shown after the tray click")
        info = harness.window_info(window, display=display)
        self.assertEqual((580, 380), (info["width"], info["height"]))
        self.assertEqual(((1024 - 580) // 2, (768 - 380) // 2), (info["x"], info["y"]))

        # Hide it again through the minimise glyph (top right, 512..536 × 20..48).
        harness.click_window(window, 524, 34, display=display)
        harness.wait_until(lambda: not harness.is_viewable(window, display=display),
                           what="window hidden by the minimise glyph")
        self.assertEqual(1, len(harness.tray_icons(display=display)), "still one tray icon")

        second = self.installer.run_second_copy()
        self.assertEqual(1, second.returncode, "a second copy exits with 1")
        harness.wait_until(lambda: harness.is_viewable(window, display=display),
                           what="first copy's window shown by the second")
        self.assertEqual(1, len(harness.tray_icons(display=display)), "the second copy docks no icon")
        self.assertEqual(1, len(harness.search("--class", "QuorvaneWnd", display=display)),
                         "the second copy makes no window")

    def test_narrow_screen_puts_left_edge_at_minus_ten(self):
        xserver = harness.PrivateX("--size", "559x600")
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
