"""Closes from outside end to end: WM_DELETE_WINDOW from another X client while the cancel
question is open ends the process promptly, with nothing launched and nothing left. Quick
clicks never open a question inside a question: a double click on 取消安装, and a press whose
release comes with the worker's retry offer, show one box at a time."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


class OutsideCloseTest(unittest.TestCase):
    def setUp(self):
        self.x = harness.PrivateX("--trayer")
        self.run_ = None

    def tearDown(self):
        if self.run_:
            self.run_.close()
        self.x.close()

    def test_window_manager_close_while_the_cancel_question_is_open(self):
        rate = max(harness.package_size() // 20, 1000)  # about twenty seconds of download
        self.run_ = harness.InstallerRun("--rate", rate, display=self.x.display).start()
        window = self.run_.show_window()
        harness.wait_until(self.run_.package_files, what="the download to begin")
        harness.click_window(window, *harness.CANCEL_BUTTON, display=self.x.display)
        harness.wait_until(lambda: [w for w in harness.search("--class", "QVMsgBoxWnd", display=self.x.display)
                                    if harness.is_viewable(w, display=self.x.display)], what="the cancel question")

        harness.send_delete_window(window, display=self.x.display)
        started = time.monotonic()
        try:
            code = self.run_.wait_exit(timeout=20)
        except AssertionError:
            print(harness.thread_backtraces(self.run_.installer.process.pid), file=sys.stderr)
            raise
        self.assertEqual(0, code)
        self.assertLess(time.monotonic() - started, 10, "the process ends promptly")
        self.assertEqual([], self.run_.package_runs(), "nothing was launched")
        self.assertEqual(set(), self.run_.package_files(), "the partial package is gone")
        # The single-instance mutex went with the process: a new copy starts and stays.
        again = harness.Installer(proxy="http://127.0.0.1:9", display=self.x.display, root=self.run_.installer.root)
        try:
            again.start()
            again.main_window(display=self.x.display)
            self.assertIsNone(again.process.poll(), "a new copy found the old one still running")
        finally:
            again.close()

    def boxes(self):
        return [w for w in harness.search("--class", "QVMsgBoxWnd", display=self.x.display)
                if harness.is_viewable(w, display=self.x.display)]

    def never_two_boxes(self, seconds):
        """Watches the screen for a while (bounded); fails if two boxes are ever shown at once."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            shown = self.boxes()
            self.assertLessEqual(len(shown), 1, "two boxes shown at once")
            time.sleep(0.02)

    def xdotool(self, *args):
        harness.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.x.display))

    def wait_exit(self, process):
        try:
            return process.wait(timeout=20)
        except Exception:
            print(harness.thread_backtraces(process.pid), file=sys.stderr)
            raise

    def test_double_click_on_cancel_then_no_then_outside_close(self):
        rate = max(harness.package_size() // 20, 1000)  # about twenty seconds of download
        self.run_ = harness.InstallerRun("--rate", rate, display=self.x.display).start()
        window = self.run_.show_window()
        harness.wait_until(self.run_.package_files, what="the download to begin")
        self.xdotool("mousemove", "--window", str(window), *map(str, harness.CANCEL_BUTTON))
        self.xdotool("click", "--repeat", "2", "--delay", "0", "1")
        harness.wait_until(self.boxes, what="the cancel question")
        self.never_two_boxes(1.0)
        question = self.boxes()[0]
        time.sleep(0.1)  # the box's first frame reaches the screen one tick after it maps
        harness.click_window(question, *harness.BOX_NO, display=self.x.display)
        harness.wait_until(lambda: not self.boxes(), what="the question to close")
        self.never_two_boxes(1.0)
        self.assertEqual([], self.boxes(), "a question opened again after 否")

        harness.send_delete_window(window, display=self.x.display)
        self.assertEqual(0, self.wait_exit(self.run_.installer.process))
        self.assertEqual([], self.run_.package_runs(), "nothing was launched")

    def test_press_on_cancel_then_retry_offer_then_release(self):
        server = harness.StallingServer()  # the worker waits in its query until the server goes
        installer = harness.Installer(proxy=server.url, display=self.x.display)
        try:
            installer.start()
            window = installer.main_window(display=self.x.display)
            icon = harness.wait_until(lambda: harness.tray_icons(display=self.x.display), what="tray icon")[0]
            size = harness.window_info(icon, display=self.x.display)
            harness.click_window(icon, size["width"] // 2, size["height"] // 2, display=self.x.display)
            harness.wait_until(lambda: harness.is_viewable(window, display=self.x.display), what="main window shown")
            harness.wait_until(lambda: server.connections, what="the update query")

            self.xdotool("mousemove", "--window", str(window), *map(str, harness.CANCEL_BUTTON))
            self.xdotool("mousedown", "1")
            server.close()  # the query fails: the worker offers a reinstall (WM_ASK_RETRY)
            self.xdotool("mouseup", "1")
            harness.wait_until(self.boxes, what="the reinstall question")
            self.never_two_boxes(1.0)
            time.sleep(0.1)  # the box's first frame reaches the screen one tick after it maps
            harness.click_window(self.boxes()[0], *harness.BOX_NO, display=self.x.display)
            self.assertEqual(0, self.wait_exit(installer.process))
        finally:
            installer.close()
            server.close()


if __name__ == "__main__":
    unittest.main()
