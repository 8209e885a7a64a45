"""A complete install end to end, and every row of the outcome table."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


class InstallTest(unittest.TestCase):
    def tearDown(self):
        self.run_.close()

    def test_success_closes_with_zero_and_deletes_the_package(self):
        # Paced to about two seconds, so the package file can be seen while it arrives.
        self.run_ = harness.InstallerRun("--rate", harness.package_size() // 2 + 1).start()
        (package,) = harness.wait_until(self.run_.package_files, what="the download to begin")
        # In a new folder of the attempt's own, inside the private temporary folder, that
        # only the (administrator) user may use.
        folder = os.path.dirname(package)
        temp = os.path.dirname(folder)
        self.assertEqual(self.run_.installer.tmp, os.path.dirname(temp))
        self.assertRegex(os.path.basename(folder), r"^[0-9a-z]{12}$")
        self.assertEqual(0o700, os.stat(folder).st_mode & 0o7777)
        self.assertEqual(0, self.run_.wait_exit())
        self.assertEqual(['["/S"]'], self.run_.package_runs(), "the package ran once with exactly /S")
        for name in self.run_.seen_packages:
            self.assertRegex(os.path.basename(name), r"^[0-9A-Za-y]{24}\.exe$")
        self.assertEqual(set(), self.run_.package_files(), "the package file is gone")
        self.assertFalse(os.path.exists(folder), "its folder is gone")
        # Both are registered for deletion at restart: the folder as soon as it exists (an
        # installer killed before the first chunk leaves nothing unregistered), then the file,
        # then the folder again, since a folder goes at restart only once it is empty.
        pending = harness.read_text(os.path.join(self.run_.installer.root, "PendingFileRenameOperations"))
        sources = pending.split("\0")[1::3]
        self.assertEqual([folder, package, folder], sources)
        record = self.run_.record()
        self.assertIn("Spr    REG_SZ    spr_tlprod_tl_tlrd_tavlo_t001", record)
        self.assertIn("Source    REG_SZ    common_tlupdate", record)
        requests = self.run_.server.requests()
        self.assertIn("/upgrade.php?ver=1.0.1.00000&key=quebrint&type=5&uid= HTTP/1.1", requests)
        self.assertNotIn("User-Agent", requests)

    def test_a_failed_package_offers_to_reinstall(self):
        self.run_ = harness.InstallerRun(package_exit=1).start()
        box = harness.wait_for_box()
        self.assertEqual(['["/S"]'], self.run_.package_runs())
        self.assertEqual(set(), self.run_.package_files(), "the retry prompt deleted the package file")
        harness.answer(box, yes=False)
        self.assertEqual(0, self.run_.wait_exit())

    def test_a_wrong_digest_offers_to_reinstall_without_writing_the_record_or_running(self):
        self.run_ = harness.InstallerRun("--wrong-digest").start()
        box = harness.wait_for_box()
        self.assertEqual([], self.run_.package_runs())
        harness.answer(box, yes=False)
        self.assertEqual(0, self.run_.wait_exit())
        self.assertNotIn("Source", self.run_.record(), "a failed fetch writes no record")

    def test_cancel_during_the_download_ends_the_transfer_and_the_process(self):
        rate = max(harness.package_size() // 20, 1000)  # about twenty seconds
        self.run_ = harness.InstallerRun("--rate", rate).start()
        window = self.run_.show_window()
        harness.wait_until(self.run_.package_files, what="the download to begin")
        harness.click_window(window, *harness.CANCEL_BUTTON)
        box = harness.wait_for_box()
        harness.answer(box, yes=True)
        started = time.monotonic()
        self.assertEqual(0, self.run_.wait_exit(timeout=15))
        self.assertLess(time.monotonic() - started, 10, "the process ends promptly")
        self.assertEqual(set(), self.run_.package_files(), "the partial file is gone")
        self.assertEqual([], self.run_.package_runs(), "the package never ran")

    def test_cancel_while_the_package_runs_waits_for_it(self):
        self.run_ = harness.InstallerRun(package_delay_ms=4000).start()
        window = self.run_.show_window()
        harness.wait_until(self.run_.package_runs, timeout=30, what="the package to start")
        harness.click_window(window, *harness.CLOSE_GLYPH)
        box = harness.wait_for_box()
        harness.answer(box, yes=True)
        shown = lambda: [w for w in harness.search("--class", "QuorvaneWnd") if harness.is_viewable(w)]
        harness.wait_until(lambda: not shown(), what="the window to leave the screen")
        # A second copy started meanwhile finds the first one running and shows nothing: the
        # closing installer leaves no window behind for it to bring back, frozen.
        self.assertEqual(1, self.run_.installer.run_second_copy().returncode)
        self.assertEqual([], shown(), "a window shown again")
        harness.wait_until(lambda: not harness.search("--class", "QuorvaneWnd"), what="the window to close")
        self.assertIsNone(self.run_.installer.process.poll(), "the process waits for the package")
        self.assertEqual(0, self.run_.wait_exit(timeout=30))
        self.assertEqual(set(), self.run_.package_files())


if __name__ == "__main__":
    unittest.main()
