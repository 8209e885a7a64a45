"""Harness of the Wine tests: build/windows/Quorvane.exe under Wine, on an Xvfb of its own.

Each case gets a fresh copy of a 64-bit Wine prefix (made once per build and Wine, under
build/windows/wine/wine-<version>/) whose font replacements map "微软雅黑" and "宋体" to the
installed CJK font and whose UI fonts link to it, and keeps its wineserver alive until the case
ends: a new wineserver session counts as a restart for Wine, which would carry out the pending
deletions before they can be read. With no tray host on the display, Wine shows its own
notification area.

Whatever Wine is on the PATH is the one judged: the host's, or Debian 13's inside the root of
tests/windows/wine-root. What differs between Wines is asked of Wine (its temp folder, its tray
window) or stated once here as the Windows behaviour that Wine stands in for (DPI).
"""
import functools
import os
import re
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


@functools.lru_cache(maxsize=None)
def wine_version():
    """What `wine --version` says, e.g. "wine-10.0 (Debian 10.0~repack-6)"."""
    return run(["wine", "--version"]).stdout.strip()


def wine_major():
    match = re.match(r"wine-(\d+)", wine_version())
    return int(match.group(1)) if match else 0


# Everything of one Wine (its prefix templates, scratch prefixes, shots) lives in a folder of
# its own, so the stages under two Wines neither clobber nor remake each other's.
WINE_DIR = os.path.join(WINDOWS, "wine", (wine_version().split() or ["no-wine"])[0])
TEMPLATE = os.path.join(WINE_DIR, "template")


def system_stretches(dpi):
    """How much the system stretches a DPI-unaware program's windows (this program's manifest
    declares no DPI awareness) on a desktop of `dpi`. Two Windows behaviours, one per Wine:
    Wine 8 does as Windows 7 with XP-style scaling, telling the program the real DPI and
    stretching nothing (1); Wine 10 does as Windows 10, telling it 96 DPI and stretching its
    windows by dpi / 96."""
    return dpi / 96 if wine_major() >= 10 else 1


# Windows gives its UI fonts a CJK fallback through font linking (FontLink\SystemLink): a
# tooltip in Tahoma shows Chinese text in the linked font. The prefix links the UI fonts Wine
# uses to the CJK font, as a Chinese Windows links them to its own.
SYSTEM_LINK_KEY = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink"
LINKED_UI_FONTS = ("Tahoma", "Microsoft Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Segoe UI")
CJK_FONT_LINK = "wqy-microhei.ttc," + CJK_FONT


def template_stamp():
    """Names the Wine and what make_template puts in the prefix: a change of either makes it anew."""
    return wine_version() + "; replacements and UI font links to " + CJK_FONT


def make_template():
    """The prefix every case copies: made once per Wine version, kept under WINE_DIR."""
    stamp = os.path.join(TEMPLATE, ".quorvane-template")
    if read_text(stamp).strip() == template_stamp():
        return
    shutil.rmtree(TEMPLATE, ignore_errors=True)
    os.makedirs(TEMPLATE)
    env = dict(BASE_ENV, WINEPREFIX=TEMPLATE, DISPLAY="")
    subprocess.run(["wineboot", "--init"], env=env, check=True, capture_output=True, timeout=300)

    def reg_add(key, name, kind, data, view):
        subprocess.run(["wine", "C:\\windows\\system32\\reg.exe", "add", key, "/v", name, "/t", kind, "/d", data, "/f",
                        "/reg:" + view], env=env, check=True, capture_output=True, timeout=120)

    for font in REPLACED_FONTS:
        reg_add(r"HKCU\Software\Wine\Fonts\Replacements", font, "REG_SZ", CJK_FONT, "64")
    for font in LINKED_UI_FONTS:
        for view in ("64", "32"):  # the key is not shared between the views
            reg_add(SYSTEM_LINK_KEY, font, "REG_MULTI_SZ", CJK_FONT_LINK, view)
    subprocess.run(["wineserver", "-w"], env=env, timeout=120)
    with open(stamp, "w") as file:
        file.write(template_stamp() + "\n")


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

    def __init__(self, display, *switches, package_exit=0, package_delay_ms=0, template=None, dpi=96):
        self.display = display
        # The program draws in its own pixels; on screen they are this many of the display's.
        self.scale = system_stretches(dpi)
        self.scratch = tempfile.mkdtemp(prefix="quorvane-wine-", dir=WINE_DIR)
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
        self.log = None
        try:
            self._temp_dir = self.ask_temp_dir()
        except BaseException:
            self.close()  # the caller has no run to close yet: its wineserver and server go now
            raise

    def start(self, exe=EXE, cwd=None):
        """Starts `exe` (the built program, or a copy of it elsewhere) in `cwd`."""
        self.log = open(os.path.join(self.scratch, "wine.log"), "wb")
        self.process = subprocess.Popen(["wine", exe], env=self.env, cwd=cwd, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        return self

    def plant_dlls(self, names, exe=None):
        """A folder like a Downloads folder: a copy of the program (or of `exe`) beside
        planted.dll under each of `names`, each set native-first (as Windows' loader treats a
        DLL that is not a known one). Returns the copy's path; a planted DLL that loads leaves
        "<name>.dll.loaded"."""
        exe = exe or EXE
        folder = os.path.join(self.scratch, "downloads")
        os.makedirs(folder)
        shutil.copy(exe, folder)
        for name in names:
            shutil.copy(PLANTED_DLL, os.path.join(folder, name + ".dll"))
        self.env["WINEDLLOVERRIDES"] = BASE_DLL_OVERRIDES + ";" + ",".join(names) + "=n,b"
        return os.path.join(folder, os.path.basename(exe))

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

    def on_screen(self, size):
        """A size in the program's pixels as the display shows it."""
        return tuple(round(v * self.scale) for v in size)

    def windows_of_size(self, size, viewable_only):
        """The installer's X windows of `size` (program pixels). Wine names X windows after the
        process; it may make a new X window when a hidden window is shown."""
        found = []
        for window in self.search("--class", "^quorvane\\.exe$"):
            info = harness.window_info(window, self.display.display)
            if (info["width"], info["height"]) == self.on_screen(size) and (info["map_state"] == "IsViewable" or
                                                                            not viewable_only):
                found.append(window)
        return found

    def main_windows(self, viewable_only=False):
        """The installer's 580 x 380 windows."""
        return self.windows_of_size((580, 380), viewable_only)

    def main_window(self, timeout=60):
        return wait_until(self.main_windows, timeout=timeout, what="main window")[0]

    def shown_main_window(self, timeout=10):
        return wait_until(lambda: self.main_windows(viewable_only=True), timeout=timeout,
                          what="main window shown")[0]

    def tray_icon(self, timeout=60):
        """Wine's own notification area (the display has no XEmbed tray): the one window its
        explorer.exe shows, found by that class, not by a title (Wine 8 calls it "Wine System
        Tray", Wine 10 gives it none). The installer's icon is its first (and only) one, at
        (TRAY_ICON_X, TRAY_ICON_Y) inside it."""
        return wait_until(lambda: [w for w in self.search("--class", "^explorer\\.exe$") if self.viewable(w)],
                          timeout=timeout, what="Wine's notification area")[0]

    def click(self, window, x, y):
        """Clicks at (x, y) of one of the program's windows, in its own pixels."""
        self.click_at(window, round(x * self.scale), round(y * self.scale))

    def click_at(self, window, x, y):
        """Moves to (x, y) of `window` in screen pixels, lets the window see the pointer
        arrive, then presses and releases."""
        env = dict(os.environ, DISPLAY=self.display.display)
        run(["xdotool", "mousemove", "--window", str(window), str(x), str(y)], env=env)
        time.sleep(0.3)
        run(["xdotool", "mousedown", "1"], env=env)
        time.sleep(0.1)
        run(["xdotool", "mouseup", "1"], env=env)

    def show_window(self):
        self.main_window()
        self.click_at(self.tray_icon(), TRAY_ICON_X, TRAY_ICON_Y)
        return self.shown_main_window()

    def boxes(self):
        """The installer's questions shown (360 x 200)."""
        return self.windows_of_size((360, 200), viewable_only=True)

    def screenshot(self, path, window=None):
        return harness.screenshot(path, window, display=self.display.display)

    def program(self):
        return self.process

    def ask_temp_dir(self):
        """The temporary folder a program of the prefix is given (%TEMP% of the user's
        environment in the prefix's registry: Wine 8 keeps users\\<name>\\Temp, Wine 10
        AppData\\Local\\Temp as Windows does), as a Unix path through the prefix's drive
        letters. Read from the registry file, not from a Windows program: a cmd.exe started
        for it did not always return under load."""
        text = read_text(os.path.join(self.prefix, "user.reg"))
        values = {}
        for section in re.split(r"\n(?=\[)", text):
            if re.match(r"\[(Environment|Volatile Environment)\]", section):
                for name, value in re.findall(r'^"([^"]+)"=(?:str\(2\):)?"(.*)"$', section, re.M):
                    values.setdefault(name.upper(), value.replace("\\\\", "\\"))
        windows_path = re.sub(r"%([^%]+)%", lambda m: values.get(m.group(1).upper(), m.group(0)), values.get("TEMP", ""))
        match = re.match(r"^([A-Za-z]):\\(.*)$", windows_path)
        assert match and "%" not in windows_path, f"the prefix's %TEMP% is {windows_path!r}"
        drive = os.path.realpath(os.path.join(self.prefix, "dosdevices", match.group(1).lower() + ":"))
        unix = os.path.normpath(os.path.join(drive, *match.group(2).split("\\")))
        assert unix.startswith(os.path.realpath(self.prefix)), f"{windows_path} is {unix!r}, outside the prefix"
        return unix

    def temp_dir(self):
        return self._temp_dir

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
    # `wine_harness.py template`: make (or keep) the prefix every Wine case copies; prints
    # the folder of this Wine's files.
    if sys.argv[1:] == ["template"]:
        make_template()
        print(WINE_DIR)
