"""Harness of the Wine tests: build/windows/Quorvane.exe under Wine, on an Xvfb of its own.

Each case gets a fresh copy of a 64-bit Wine prefix (made once per build, under
build/windows/wine/) whose font replacements map "微软雅黑" and "宋体" to the installed CJK
font, and keeps its wineserver alive until the case ends: a new wineserver session counts as
a restart for Wine, which would carry out the pending deletions before they can be read.
With no tray host on the display, Wine shows its own notification area.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import harness  # noqa: E402
from harness import read_text, run, wait_until  # noqa: E402,F401

TOP = harness.TOP
WINDOWS = os.path.join(os.environ.get("QUORVANE_BUILD", os.path.join(TOP, "build")), "windows")
EXE = os.path.join(WINDOWS, "Quorvane.exe")
PACKAGE = os.path.join(WINDOWS, "sample-package.exe")
POST_CLOSE = os.path.join(WINDOWS, "post-close.exe")
PRODUCT_WINDOW = os.path.join(WINDOWS, "product-window.exe")
PLANTED_DLL = os.path.join(WINDOWS, "planted.dll")
MAIN_WINDOW_CLASS = "QuorvaneWnd"
TEMPLATE = os.path.join(WINDOWS, "wine", "template")
CJK_FONT = "WenQuanYi Micro Hei"
REPLACED_FONTS = ("微软雅黑", "宋体")
RECORD_KEY = r"HKLM\SOFTWARE\Wow6432Node\norvex\TavloUpdate"
TRAY_ICON_X, TRAY_ICON_Y = 10, 10
SESSION_MANAGER = r"HKLM\System\CurrentControlSet\Control\Session Manager"

BASE_DLL_OVERRIDES = "mscoree,mshtml=,winemenubuilder.exe,winedbg.exe=d"
BASE_ENV = dict(os.environ, WINEARCH="win64", WINEDEBUG="-all", LANG="C.UTF-8", LC_ALL="C.UTF-8",
                WINEDLLOVERRIDES=BASE_DLL_OVERRIDES)
for name in ("http_proxy", "HTTP_PROXY", "https_proxy", "no_proxy"):
    BASE_ENV.pop(name, None)


def wine_version():
    return run(["wine", "--version"]).stdout.strip()


def make_template():
    """The prefix every case copies: made once per Wine version, kept under build/windows/wine/."""
    stamp = os.path.join(TEMPLATE, ".quorvane-template")
    if read_text(stamp).strip() == wine_version():
        return
    shutil.rmtree(TEMPLATE, ignore_errors=True)
    os.makedirs(TEMPLATE)
    env = dict(BASE_ENV, WINEPREFIX=TEMPLATE, DISPLAY="")
    subprocess.run(["wineboot", "--init"], env=env, check=True, capture_output=True, timeout=300)
    for font in REPLACED_FONTS:
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Fonts\Replacements", "/v", font, "/t", "REG_SZ",
                        "/d", CJK_FONT, "/f"], env=env, check=True, capture_output=True, timeout=120)
    subprocess.run(["wineserver", "-w"], env=env, timeout=120)
    with open(stamp, "w") as file:
        file.write(wine_version() + "\n")


def Display():
    """An X server of its own (tools/e2e/start-x) with a compositing manager, a white root
    and no tray host: Wine shows its own notification area, and a translucent pixel of a
    layered window shows as a blend of its colour and the white behind it."""
    return harness.PrivateX("--no-tray", "--compositor", "--white-root")


class WineRun(harness.PackageRun):
    """One Quorvane.exe on a fresh prefix, against the project's update server."""

    BOX_TIMEOUT = 30
    EXIT_TIMEOUT = 90
    POLL = 0.05
    WHAT = "Quorvane.exe"

    def __init__(self, display, *switches, package_exit=0, package_delay_ms=0, template=None):
        self.display = display
        self.scratch = tempfile.mkdtemp(prefix="quorvane-wine-", dir=os.path.join(WINDOWS, "wine"))
        self.prefix = os.path.join(self.scratch, "prefix")
        subprocess.run(["cp", "-a", template or TEMPLATE, self.prefix], check=True)
        super().__init__(switches, package=PACKAGE)
        self.package_log = os.path.join(self.scratch, "package.log")
        self.env = dict(BASE_ENV, WINEPREFIX=self.prefix, DISPLAY=display.display, http_proxy=self.server.url,
                        **self.sample_env("Z:" + self.package_log.replace("/", "\\"), package_exit,
                                          package_delay_ms))
        # A persistent wineserver: the session (and its pending deletions) lasts the whole case.
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        self.process = None
        self.product = None  # the stand-in product's process, if started

    def start(self, exe=EXE, cwd=None):
        """Starts `exe` (the built program, or a copy of it elsewhere) in `cwd`."""
        self.log = open(os.path.join(self.scratch, "wine.log"), "wb")
        self.process = subprocess.Popen(["wine", exe], env=self.env, cwd=cwd, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        return self

    def plant_dlls(self, names):
        """A folder like a Downloads folder: a copy of the program beside planted.dll under each
        of `names`, each set native-first (as Windows' loader treats a DLL that is not a known
        one). Returns the copy's path; a planted DLL that loads leaves "<name>.dll.loaded"."""
        folder = os.path.join(self.scratch, "downloads")
        os.makedirs(folder)
        shutil.copy(EXE, folder)
        for name in names:
            shutil.copy(PLANTED_DLL, os.path.join(folder, name + ".dll"))
        self.env["WINEDLLOVERRIDES"] = BASE_DLL_OVERRIDES + ";" + ",".join(names) + "=n,b"
        return os.path.join(folder, os.path.basename(EXE))

    def log_text(self):
        """What Wine wrote to the run's log so far."""
        self.log.flush()
        return read_text(os.path.join(self.scratch, "wine.log"))

    def run_second_copy(self, timeout=60):
        return subprocess.run(["wine", EXE], env=self.env, capture_output=True, timeout=timeout)

    def start_product(self):
        """The product's window (tests/windows/product_window.c), before the installer starts."""
        self.product = subprocess.Popen(["wine", PRODUCT_WINDOW], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_until(lambda: self.search("--class", "product-window.exe"), timeout=60, what="the product's window")
        return self.product

    def post_close(self, window_class):
        """Another program posts WM_CLOSE to the top window of `window_class`."""
        return subprocess.run(["wine", POST_CLOSE, window_class], env=self.env, capture_output=True, timeout=60)

    def search(self, *criteria):
        return harness.search(*criteria, display=self.display.display)

    def viewable(self, window):
        return harness.is_viewable(window, self.display.display)

    def main_windows(self, viewable_only=False):
        """The installer's 580 x 380 windows (Wine names X windows after the process; it may
        make a new X window when a hidden window is shown)."""
        found = []
        for window in self.search("--class", "quorvane.exe"):
            info = harness.window_info(window, self.display.display)
            if (info["width"], info["height"]) == (580, 380) and (info["map_state"] == "IsViewable" or
                                                                   not viewable_only):
                found.append(window)
        return found

    def main_window(self, timeout=60):
        return wait_until(self.main_windows, timeout=timeout, what="main window")[0]

    def shown_main_window(self, timeout=10):
        return wait_until(lambda: self.main_windows(viewable_only=True), timeout=timeout,
                          what="main window shown")[0]

    def tray_icon(self, timeout=60):
        """Wine's own notification area, a small window at the top left; the installer's icon
        is its first (and only) one, at (TRAY_ICON_X, TRAY_ICON_Y) inside it."""
        return wait_until(lambda: [w for w in self.search("--name", "^Wine System Tray$") if self.viewable(w)],
                          timeout=timeout, what="Wine's notification area")[0]

    def click(self, window, x, y):
        """Moves there, lets the window see the pointer arrive, then presses and releases."""
        env = dict(os.environ, DISPLAY=self.display.display)
        run(["xdotool", "mousemove", "--window", str(window), str(x), str(y)], env=env)
        time.sleep(0.3)
        run(["xdotool", "mousedown", "1"], env=env)
        time.sleep(0.1)
        run(["xdotool", "mouseup", "1"], env=env)

    def show_window(self):
        self.main_window()
        self.click(self.tray_icon(), TRAY_ICON_X, TRAY_ICON_Y)
        return self.shown_main_window()

    def boxes(self):
        return [w for w in self.search("--class", "quorvane.exe")
                if self.viewable(w) and (harness.window_info(w, self.display.display)["width"], harness.window_info(w, self.display.display)["height"]) == (360, 200)]

    def screenshot(self, path, window=None):
        return harness.screenshot(path, window, display=self.display.display)

    def program(self):
        return self.process

    def temp_dir(self):
        return os.path.join(self.prefix, "drive_c", "users", os.environ.get("USER", "root"), "Temp")

    def system_temp_dir(self):
        """Where the program makes its attempt folders when the user's temporary folder lies on
        a volume that keeps no access lists."""
        return os.path.join(self.prefix, "drive_c", "windows", "temp")

    def package_files(self):
        names = super().package_files()
        for folder, _, files in os.walk(self.system_temp_dir()):
            names.update(os.path.join(folder, f) for f in files if f.endswith(".exe"))
        self.seen_packages |= names
        return names

    def reg_query(self, key, *arguments):
        """Wine's 64-bit reg.exe (plain `wine reg` would be the 32-bit one): the 64-bit view."""
        result = subprocess.run(["wine", "C:\\windows\\system32\\reg.exe", "query", key, *arguments, "/reg:64"],
                                env=self.env, capture_output=True, timeout=120)
        return result.stdout.decode("utf-8", "replace").replace("\r", "")

    def close(self):
        for process in (self.process, self.product):
            if process and process.poll() is None:
                process.kill()
                process.wait()
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        if getattr(self, "log", None):
            self.log.close()
        self.server.close()
        shutil.rmtree(self.scratch, ignore_errors=True)


if __name__ == "__main__":
    # `wine_harness.py template`: make (or keep) the prefix every Wine case copies.
    if sys.argv[1:] == ["template"]:
        make_template()
