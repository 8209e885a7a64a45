"""scripts/demo --windows: a real install by build/windows/Quorvane.exe under Wine, against the
project's update server, on an Xvfb of its own (with a compositing manager).
Screenshots land in build/demo/windows/; prints what the install left behind."""
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_harness as wine  # noqa: E402

OUT = os.path.join(wine.TOP, "build", "demo", "windows")


def main():
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    wine.make_template()
    display = wine.Display()
    # The sample package arrives in about six seconds, to watch the bar move.
    run_ = wine.WineRun(display, "--rate", os.path.getsize(wine.PACKAGE) // 6 + 1, package_delay_ms=2000).start()
    try:
        run_.main_window()
        run_.tray_icon()
        time.sleep(1)
        run_.screenshot(os.path.join(OUT, "1-started-in-tray.png"))
        run_.show_window()
        time.sleep(0.5)
        run_.screenshot(os.path.join(OUT, "2-restored-from-tray.png"))
        time.sleep(2.5)
        run_.screenshot(os.path.join(OUT, "3-installing.png"))
        code = run_.wait_exit(timeout=120)
        print(f"Under {wine.wine_version()}")
        print(f"Quorvane.exe exit code: {code}")
        print("Installation record (32-bit view):")
        print(run_.reg_query(wine.RECORD_KEY).strip() or "  none")
        print("Arguments the package received:", run_.package_runs() or "none")
        print("Package file:", "still there" if run_.package_files() else "deleted")
        print("Screenshots: build/demo/windows/")
        return 0 if code == 0 else 1
    finally:
        run_.close()
        display.close()


if __name__ == "__main__":
    sys.exit(main())
