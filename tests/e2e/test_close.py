"""Closes from outside end to end: WM_DELETE_WINDOW from another X client while the cancel
question is open ends the process promptly, with nothing launched and nothing left."""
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


if __name__ == "__main__":
    unittest.main()
