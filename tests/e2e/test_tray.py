"""The notification area end to end, in Debian's trayer (a GTK tray that sizes each icon
from its window's size hints): the icon docks at a visible size and a click in its
middle shows the window; without a notification area the window is shown; a tray that
starts or restarts gets the icon again."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

SHOTS = os.path.join(harness.BUILD, "e2e-shots")
MINIMISE_GLYPH = (524, 34)


def mean_channels(path, x, y, width, height):
    """Mean red, green and blue (0..1) of a rectangle of a screenshot."""
    out = subprocess.run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-format",
                          "%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]", "info:"], capture_output=True, text=True,
                         check=True).stdout
    return [float(v) for v in out.split()]


class TrayTest(harness.StalledInstallerTest):
    def start(self, *options):
        self.x = harness.PrivateX(*options)
        self.installer = harness.Installer(proxy=self.server.url, display=self.x.display).start()
        return self.installer.main_window(display=self.x.display)

    def viewable(self, window):
        return harness.is_viewable(window, display=self.x.display)

    def docked_icon(self):
        """The icon window once the tray shows it at a visible size, with its geometry."""
        def docked():
            for icon in harness.tray_icons(display=self.x.display):
                info = harness.window_info(icon, display=self.x.display)
                if info["map_state"] == "IsViewable" and info["width"] >= 16 and info["height"] >= 16:
                    return icon, info
            return None
        return harness.wait_until(docked, what="the icon docked at a visible size")

    def click_middle(self, icon, info):
        harness.click_window(icon, info["width"] // 2, info["height"] // 2, display=self.x.display)

    def test_icon_docks_at_icon_size_and_a_click_in_its_middle_shows_the_window(self):
        window = self.start("--trayer")
        icon, info = self.docked_icon()
        self.assertFalse(self.viewable(window), "the installer starts in the notification area")
        os.makedirs(SHOTS, exist_ok=True)

        # The tray may still be laying the icon out, and its pixels come with the next
        # expose: look again (bounded) before judging.
        def blueness():
            nonlocal icon, info
            icon, info = self.docked_icon()
            shot = harness.screenshot(os.path.join(SHOTS, "tray-trayer.png"), display=self.x.display)
            red, _, blue = mean_channels(shot, info["x"], info["y"], info["width"], info["height"])
            return blue - red
        deadline = time.monotonic() + 5
        while (blue_over_red := blueness()) <= 0.25 and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertGreater(blue_over_red, 0.25, "the tray shows the blue icon, not its own background")

        self.click_middle(icon, info)
        harness.wait_until(lambda: self.viewable(window), what="the window shown by a click on the icon")

    def test_without_a_notification_area_the_window_shows_and_a_tray_that_starts_gets_the_icon(self):
        window = self.start("--no-tray")
        harness.wait_until(lambda: self.viewable(window), what="the window shown without a notification area")
        self.assertEqual([], harness.tray_icons(display=self.x.display))
        # Minimising has nowhere to go: the window stays reachable.
        harness.click_window(window, *MINIMISE_GLYPH, display=self.x.display)
        harness.wait_until(lambda: harness.tray_icons(display=self.x.display) == [], what="no icon")
        self.assertTrue(self.viewable(window), "hidden with no icon to bring it back")

        self.x.start_trayer()
        icon, info = self.docked_icon()
        self.assertTrue(self.viewable(window), "the window stays as it was")
        harness.click_window(window, *MINIMISE_GLYPH, display=self.x.display)
        harness.wait_until(lambda: not self.viewable(window), what="the window hidden into the new tray")
        self.click_middle(icon, info)
        harness.wait_until(lambda: self.viewable(window), what="the window shown by the icon")

    def test_a_tray_restarted_mid_install_gets_the_icon_again(self):
        window = self.start("--trayer")
        self.docked_icon()
        self.x.stop_tray()
        self.x.start_trayer()
        icon, info = self.docked_icon()
        self.assertFalse(self.viewable(window))
        self.click_middle(icon, info)
        harness.wait_until(lambda: self.viewable(window), what="the window shown by the icon in the new tray")
        self.assertEqual(1, len(harness.tray_icons(display=self.x.display)), "one icon")


if __name__ == "__main__":
    unittest.main()
