#!/usr/bin/env python3
"""CPU share of the whole installer, hidden in the tray and shown, on an X server.

    bench/installer_cpu.py [--build DIR] [--seconds N]

Builds nothing: point --build at an optimised, sanitizer-free build (by default build/,
the tree scripts/demo and scripts/bench build).
Starts its own Xvfb with the tray host (tools/e2e/start-x), an update server that never answers (so the
installer sits in its update query, repainting every 30 ms), then measures the CPU
time of the installer process, and of the X server, over N seconds hidden and N
seconds shown. Prints each as a share of one core.
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime + stime


def measure(pids, seconds):
    before = [cpu_seconds(pid) for pid in pids]
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    return [(cpu_seconds(pid) - b) / elapsed * 100 for pid, b in zip(pids, before)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--seconds", type=float, default=60)
    options = parser.parse_args()
    os.environ["QUORVANE_BUILD"] = os.path.abspath(options.build)
    import harness  # noqa: E402  (reads QUORVANE_BUILD)

    xserver = harness.PrivateX("--size", "1024x768")
    server = harness.StallingServer()
    started = time.monotonic()
    installer = harness.Installer(proxy=server.url, display=xserver.display).start()
    try:
        harness.wait_until(lambda: harness.tray_icons(display=xserver.display), interval=0.005, what="tray icon")
        to_tray = time.monotonic() - started
        window = installer.main_window(display=xserver.display)
        time.sleep(2)
        pids = [installer.process.pid, xserver.xvfb_pid]
        hidden = measure(pids, options.seconds)
        harness.click_window(harness.tray_icons(display=xserver.display)[0], display=xserver.display)
        harness.wait_until(lambda: harness.is_viewable(window, display=xserver.display), what="window shown")
        time.sleep(2)
        shown = measure(pids, options.seconds)
        print("hidden in the tray: installer %.2f %% of one core, X server %.2f %%" % tuple(hidden))
        print("window shown:       installer %.2f %% of one core, X server %.2f %%" % tuple(shown))
        print("start to tray icon: %.0f ms" % (to_tray * 1000))
    finally:
        installer.close()
        server.close()
        xserver.close()


if __name__ == "__main__":
    main()
