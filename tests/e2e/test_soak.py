"""Soak: the success path and the cancel path, each run many times back to back while
another process keeps a core busy; no run may leave a process behind.

Each run has its own time limit. A run that hangs is reported with every thread's stack
of the stuck installer (gdb), then killed. QUORVANE_SOAK_RUNS sets the number of runs of
each path (default 10)."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

RUNS = int(os.environ.get("QUORVANE_SOAK_RUNS", "10"))
RUN_LIMIT = 60  # seconds for one run, start to exit


def processes_of(root):
    """Processes started for one installer run, found by the layer root in their environment."""
    marker = ("QUORVANE_ROOT=" + root).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as file:
                if marker in file.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return [pid for pid in found if harness._alive(pid)]


class SoakTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = harness.PrivateX("--trayer")
        # Load from another process: one core kept busy for the whole soak.
        cls.load = subprocess.Popen([sys.executable, "-c", "while True: pass"])

    @classmethod
    def tearDownClass(cls):
        cls.load.terminate()
        cls.load.wait(timeout=10)
        cls.x.close()

    def finish(self, run_, what):
        """Waits for the run's end within the limit; a hang prints the stacks, then fails."""
        process = run_.installer.process
        try:
            code = run_.wait_exit(timeout=RUN_LIMIT)
        except AssertionError:
            print(f"\n{what}: the installer hung; its threads:\n" + harness.thread_backtraces(process.pid),
                  file=sys.stderr)
            raise
        harness.wait_until(lambda: not processes_of(run_.installer.root), timeout=10,
                           what=f"{what}: every process of the run to end")
        return code

    def test_success_path_again_and_again(self):
        for i in range(RUNS):
            run_ = harness.InstallerRun(display=self.x.display).start()
            try:
                self.assertEqual(0, self.finish(run_, f"success run {i}"), f"success run {i}")
                self.assertEqual(['["/S"]'], run_.package_runs(), f"success run {i}")
            finally:
                run_.close()

    def test_cancel_path_again_and_again(self):
        rate = max(harness.package_size() // 20, 1000)  # long enough to cancel mid-download
        for i in range(RUNS):
            run_ = harness.InstallerRun("--rate", rate, display=self.x.display).start()
            try:
                window = run_.show_window()
                harness.wait_until(run_.package_files, what=f"cancel run {i}: the download to begin")
                harness.click_window(window, *harness.CANCEL_BUTTON, display=self.x.display)
                box = harness.wait_until(
                    lambda: [w for w in harness.search("--class", "QVMsgBoxWnd", display=self.x.display)
                             if harness.is_viewable(w, display=self.x.display)],
                    what=f"cancel run {i}: the cancel question")[0]
                time.sleep(0.1)  # the box's first frame reaches the screen one tick after it maps
                harness.click_window(box, *harness.BOX_YES, display=self.x.display)
                self.assertEqual(0, self.finish(run_, f"cancel run {i}"), f"cancel run {i}")
                self.assertEqual([], run_.package_runs(), f"cancel run {i}: nothing launched")
            finally:
                run_.close()


if __name__ == "__main__":
    unittest.main()
