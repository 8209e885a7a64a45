#!/usr/bin/env python3
"""Wake-ups of the installer's window thread while shutdown waits for a running package.

    bench/join_wakeups.py [--build DIR] [--seconds N]

Builds nothing. Starts an X server of its own (tools/e2e/start-x with the tray host), the
update server and a sample package that runs for N + 10 seconds; shows the window, and
once the package runs answers 是 to the cancel question: the window is destroyed and shutdown
waits for the worker, which waits for the package. Over N seconds of that wait it counts
the context switches of the window thread (the process's first thread) from
/proc/<pid>/task/<pid>/status and prints them per second. Each is a wake-up: the thread
only sleeps and wakes while it waits.
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))


def context_switches(pid, tid):
    total = 0
    with open("/proc/%d/task/%d/status" % (pid, tid)) as status:
        for line in status:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(line.split()[1])
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--seconds", type=float, default=10)
    options = parser.parse_args()
    os.environ["QUORVANE_BUILD"] = os.path.abspath(options.build)
    import harness  # noqa: E402  (reads QUORVANE_BUILD)

    xserver = harness.PrivateX()
    os.environ["DISPLAY"] = xserver.display  # the harness's box helpers use the default display
    run = harness.InstallerRun(package_delay_ms=int((options.seconds + 10) * 1000), display=xserver.display)
    try:
        run.start()
        window = run.show_window()
        harness.wait_until(run.package_runs, timeout=60, what="the package to start")
        harness.click_window(window, *harness.CLOSE_GLYPH, display=xserver.display)
        box = harness.wait_for_box()
        harness.answer(box, yes=True)
        # The window is destroyed and shutdown waits in its join from here on (the X
        # window goes only once its WM_DESTROY has returned, after the join).
        harness.wait_until(lambda: not harness.visible_boxes(), what="the question to close")
        pid = run.installer.process.pid
        time.sleep(1)
        before = context_switches(pid, pid)
        started = time.monotonic()
        time.sleep(options.seconds)
        after = context_switches(pid, pid)
        elapsed = time.monotonic() - started
        if run.installer.process.poll() is not None:
            raise SystemExit("the installer ended before the measurement did")
        print("window thread while shutdown waits for the package: %.1f wake-ups per second (%d in %.1f s)"
              % ((after - before) / elapsed, after - before, elapsed))
    finally:
        run.close()
        xserver.close()


if __name__ == "__main__":
    main()
