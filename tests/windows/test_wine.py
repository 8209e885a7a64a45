"""The Windows program end to end under Wine: build/windows/Quorvane.exe on a fresh prefix per
case, against the project's update server (through http_proxy) serving the tiny mingw-built
package (tests/windows/sample_package.c). Needs scripts/windows-build to have run.

Screenshots of each case land in build/windows/wine/wine-<version>/screenshots/.
"""
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_harness as wine  # noqa: E402
from wine_harness import harness, wait_until  # noqa: E402


SCREENSHOTS = os.path.join(wine.WINE_DIR, "screenshots")
WINDOW_SIZE = (580, 380)
CANCEL_BUTTON = harness.CANCEL_BUTTON   # the centre of "取消安装", in the middle of its caption
BOX_YES = harness.BOX_YES
SLOW_RATE = 600                          # the package takes about thirty seconds at this rate


def setUpModule():
    for path in (wine.EXE, wine.PACKAGE):
        if not os.path.exists(path):
            raise unittest.SkipTest(f"{path} is missing: run scripts/windows-build first")
    wine.make_template()
    os.makedirs(SCREENSHOTS, exist_ok=True)


class WineTest(unittest.TestCase):
    def setUp(self):
        self.display = wine.Display()
        self.runs = []

    def tearDown(self):
        for run_ in self.runs:
            run_.close()
        self.display.close()

    def start(self, *switches, **options):
        run_ = wine.WineRun(self.display, *switches, **options)
        self.runs.append(run_)
        return run_.start()

    def assert_a_close_request_ends_promptly(self, run_):
        """What a plain taskkill does: WM_CLOSE posted to the main window by another process.
        The installer must end within 10 s without running the package."""
        close_request = run_.post_close(wine.MAIN_WINDOW_CLASS)
        self.assertEqual(0, close_request.returncode, close_request.stdout)
        started = time.monotonic()
        run_.wait_exit(timeout=30)
        self.assertLess(time.monotonic() - started, 10, "the process ends promptly")
        self.assertEqual([], run_.package_runs(), "the package never ran")

    def assert_taskbar_created_let_in_before_the_icon_is_added(self, log):
        # Wine prints handles in either case (the window's may hold A-F, the message's does).
        filters = re.findall(r"fixme:msg:ChangeWindowMessageFilterEx ([0-9a-f]+) ([0-9a-f]+) (\d+) 0+\n", log, re.I)
        self.assertEqual(1, len(filters), "one message filter call")
        window, message, action = filters[0]
        self.assertTrue(0xC000 <= int(message, 16) <= 0xFFFF, f"a registered message: {message}")
        self.assertEqual("1", action, "MSGFLT_ALLOW")
        added = re.search(r"trace:systray:add_icon id=0x7c, hwnd=0*([0-9A-Fa-f]+)", log)
        self.assertIsNotNone(added, "the icon was added")
        self.assertEqual(int(window, 16), int(added.group(1), 16), "for the icon's window")
        self.assertLess(log.index("ChangeWindowMessageFilterEx"), log.index("Shell_NotifyIconW dwMessage = 0"),
                        "the message is let in before the icon is added")

    def shot(self, run_, name, window=None):
        return run_.screenshot(os.path.join(SCREENSHOTS, name), window)

    def test_starts_hidden_in_the_tray_and_the_icon_shows_the_window_centred(self):
        run_ = wine.WineRun(self.display, "--rate", SLOW_RATE)
        self.runs.append(run_)
        # Wine reports the message filter call (it has no integrity levels, so it filters
        # nothing) and the icon's addition in its log.
        run_.env["WINEDEBUG"] = "-all,fixme+msg,trace+systray"
        run_.start()
        run_.main_window()
        run_.tray_icon()
        self.assert_taskbar_created_let_in_before_the_icon_is_added(run_.log_text())
        time.sleep(1)
        self.assertEqual([], run_.main_windows(viewable_only=True), "the window starts hidden")
        self.shot(run_, "1-started-in-tray.png")
        window = run_.show_window()
        info = harness.window_info(window, self.display.display)
        self.assertEqual(WINDOW_SIZE, (info["width"], info["height"]))
        self.assertEqual((1024 - 580) // 2, info["x"], "centred across")
        self.assertLessEqual(abs((768 - 380) // 2 - info["y"]), 20, "centred down the work area")

    def test_the_picture_keeps_its_alpha_and_a_caption_click_reaches_the_button(self):
        run_ = self.start("--rate", SLOW_RATE)
        window = run_.show_window()
        wait_until(run_.package_files, timeout=60, what="the download to begin")
        time.sleep(1)
        # The screen as shown (composited), not the window's own pixels.
        info = harness.window_info(window, self.display.display)
        screen = read_pixels(self.shot(run_, "2-installing.png"))
        pixels = {(x, y): screen[(info["x"] + x, info["y"] + y)] for x in range(580) for y in range(380)}
        self.assertEqual((255, 255, 255), pixels[PANEL], "the panel behind the progress line is white")
        self.assertTrue(any(min(pixels[p]) > 200 for p in TITLE_AREA), "the title is drawn")
        self.assertTrue(any(pixels[p] != (255, 255, 255) for p in PROGRESS_LINE), "the progress line is drawn")
        # Over the white desktop: neither the white behind it nor an opaque black.
        self.assertTrue(0 < min(pixels[SHADOW]) < 255, f"the shadow margin is translucent: {pixels[SHADOW]}")
        run_.click(window, *CANCEL_BUTTON)
        box = run_.wait_for_box()
        self.shot(run_, "3-cancel-question.png", box)

    def test_a_complete_install(self):
        run_ = wine.WineRun(self.display, "--rate", 8000)
        self.runs.append(run_)
        folder_log = os.path.join(run_.scratch, "folder.log")
        run_.env["QUORVANE_SAMPLE_FOLDER_LOG"] = "Z:" + folder_log.replace("/", "\\")
        run_.start()
        self.assertEqual(0, run_.wait_exit())
        self.assertEqual(["/S"], run_.package_runs(), "the package ran once with exactly /S")
        self.assertEqual(1, len(run_.seen_packages), "one package file was downloaded")
        self.assertEqual(set(), run_.package_files(), "the package file is gone")
        # The package ran from a new folder of its own in the temporary folder; the folder is
        # gone. Wine keeps no access list: it turns the one asked for into the folder's Unix
        # mode (no access for others) and reads back a list made from that mode and owner, in
        # which SYSTEM and the Wine user (who is the administrator) stand for Administrators
        # and SYSTEM. So the check is that nobody else, no group of users, may use the folder.
        (package,) = run_.seen_packages
        folder = os.path.dirname(package)
        # The user's temporary folder, or the system's where the volume keeps no access lists.
        self.assertIn(os.path.dirname(folder), (run_.temp_dir(), run_.system_temp_dir()))
        self.assertRegex(os.path.basename(folder), r"^[0-9a-z]{12}$")
        (ran_from,) = harness.read_text(folder_log).splitlines()
        windows_folder, access, started_in = ran_from.split("\t")
        self.assertTrue(windows_folder.lower().endswith("\\temp\\" + os.path.basename(folder)), windows_folder)
        self.assertEqual(windows_folder.lower(), started_in.rstrip("\\").lower(), "started in its own folder")
        self.assertTrue(access.startswith("D:"), access)
        entries = re.findall(r"\(([^)]*)\)", access)
        self.assertTrue(entries, access)
        for entry in entries:
            kind, flags, rights, _, _, trustee = entry.split(";")
            self.assertEqual(("A", "OICI", "FA"), (kind, flags, rights), access)
            self.assertTrue(trustee in ("BA", "SY") or trustee.startswith("S-1-5-21-"), access)
        self.assertFalse(os.path.exists(folder), "the package's folder is gone")
        record = run_.reg_query(wine.RECORD_KEY)
        self.assertIn("Source    REG_SZ    common_tlupdate", record, "the record is in the 32-bit view")
        self.assertIn("Spr    REG_SZ    spr_tlprod_tl_tlrd_tavlo_t001", record)
        self.assertNotIn("Source", run_.reg_query(r"HKLM\SOFTWARE\norvex\TavloUpdate"), "not in the 64-bit view")
        pending = run_.reg_query(wine.SESSION_MANAGER, "/v", "PendingFileRenameOperations")
        file_entry = "\\".join([os.path.basename(folder), os.path.basename(package)])
        self.assertIn(file_entry, pending, "the package file is registered for deletion at restart")
        self.assertRegex(pending[pending.index(file_entry):], os.path.basename(folder) + r"\\0",
                         "and then its folder")
        requests = run_.server.requests()
        self.assertIn("/upgrade.php?ver=1.0.1.00000&key=quebrint&type=5&uid= HTTP/1.1", requests)

    def test_a_complete_install_loads_no_dll_planted_beside_the_program(self):
        # Non-known system DLLs the program, or a system DLL on its behalf, may load.
        run_ = wine.WineRun(self.display, "--rate", 8000)
        self.runs.append(run_)
        exe = run_.plant_dlls(planted_names())
        run_.start(exe, cwd=os.path.dirname(exe))
        try:
            exit_code = run_.wait_exit()
        except AssertionError:
            exit_code = "still running"  # a planted DLL's missing functions may leave it stuck
        self.assertEqual([], sorted(loaded_planted(exe)), "planted DLLs that were loaded")
        self.assertEqual(0, exit_code)
        self.assertEqual(["/S"], run_.package_runs(), "the install completed")

    def test_without_the_loader_update_no_planted_dll_loads_beyond_a_minimal_program(self):
        """The test build that behaves as if SetDefaultDllDirectories were missing (Windows 7
        without its loader update) against a minimal GUI program started from the same kind of
        folder: whatever Wine's own DLLs load from there for any program is the baseline."""
        names = sorted(set(PLANTED_NAMES) | set(PRELOADED_NAMES))
        baseline = wine.WineRun(self.display)
        self.runs.append(baseline)
        exe = baseline.plant_dlls(names, wine.PRODUCT_WINDOW)
        baseline.start(exe, cwd=os.path.dirname(exe))
        wait_until(lambda: baseline.search("--class", "product-window.exe"), timeout=60, what="the minimal program")
        time.sleep(1)
        minimal = loaded_planted(exe)
        run_ = wine.WineRun(self.display, "--rate", 8000)
        self.runs.append(run_)
        exe = run_.plant_dlls(names, OLD_LOADER_EXE)
        run_.start(exe, cwd=os.path.dirname(exe))
        try:
            exit_code = run_.wait_exit()
        except AssertionError:
            exit_code = "still running"  # a planted DLL's missing functions may leave it stuck
        self.assertEqual([], sorted(loaded_planted(exe) - minimal), f"planted DLLs loaded beyond {sorted(minimal)}")
        self.assertEqual(0, exit_code)
        self.assertEqual(["/S"], run_.package_runs(), "the install completed")

    def test_a_system_dll_that_cannot_be_loaded_is_a_failed_start(self):
        for dll in ("gdiplus", "bcrypt"):  # without version.dll Wine's user32 cannot start
            with self.subTest(dll):
                run_ = wine.WineRun(self.display)
                self.runs.append(run_)
                run_.env["WINEDLLOVERRIDES"] = wine.BASE_DLL_OVERRIDES + f";{dll}="  # disabled
                run_.start()
                self.assertEqual(2, run_.wait_exit(timeout=60), "the failed-start code")
                self.assertEqual("", run_.server.requests(), "nothing was asked of the server")

    def test_a_second_start_exits_1_and_shows_the_first_copys_window(self):
        run_ = self.start("--rate", SLOW_RATE)
        run_.main_window()
        run_.tray_icon()
        self.assertEqual([], run_.main_windows(viewable_only=True))
        second = run_.run_second_copy()
        self.assertEqual(1, second.returncode)
        run_.shown_main_window()
        self.assertIsNone(run_.process.poll(), "the first copy goes on")

    def test_cancel_during_the_download_ends_without_launch_or_package_file(self):
        run_ = self.start("--rate", SLOW_RATE)
        window = run_.show_window()
        wait_until(run_.package_files, timeout=60, what="the download to begin")
        run_.click(window, *CANCEL_BUTTON)
        box = run_.wait_for_box()
        time.sleep(0.3)
        run_.click(box, *BOX_YES)
        self.assertEqual(0, run_.wait_exit(timeout=30))
        self.assertEqual([], run_.package_runs(), "the package never ran")
        self.assertEqual(set(), run_.package_files(), "no package file is left")

    def test_a_close_request_while_the_cancel_question_is_open_ends_promptly(self):
        run_ = self.start("--rate", SLOW_RATE)
        window = run_.show_window()
        wait_until(run_.package_files, timeout=60, what="the download to begin")
        run_.click(window, *CANCEL_BUTTON)
        run_.wait_for_box()
        self.assert_a_close_request_ends_promptly(run_)

    def test_a_close_request_while_the_product_question_is_open_ends_promptly(self):
        # The question is the worker thread's box, owned by the main window: closing it from
        # the main thread crosses threads both ways (the box gives its owner back).
        run_ = wine.WineRun(self.display)
        self.runs.append(run_)
        run_.start_product()
        run_.start()
        box = run_.wait_for_box(timeout=60)
        self.shot(run_, "product-question.png", box)
        self.assert_a_close_request_ends_promptly(run_)

    def test_a_reply_hiding_deep_nesting_ends_as_the_reinstall_question(self):
        # The exe's threads have Windows' 2 MiB reserve: a reply that makes the parser recurse
        # through its 20000 hidden levels ends the process with a stack overflow.
        for form in ("processing-instruction", "quoted-declaration", "unknown-markup", "top-level-end-tag",
                     "utf8-lead-byte", "character-reference", "attribute-flood"):
            with self.subTest(form):
                run_ = self.start("--reply-form", form)
                box = run_.wait_for_box(timeout=60)
                time.sleep(0.3)
                run_.click(box, *harness.BOX_NO)
                self.assertEqual(0, run_.wait_exit(timeout=30))
                self.assertEqual([], run_.package_runs(), "the package never ran")


class ImageTest(unittest.TestCase):
    """The built executable's PE header, as objdump reads it."""

    def test_imports_only_known_dlls_and_keeps_aslr_and_dep(self):
        header = harness.run(["i686-w64-mingw32-objdump", "-p", wine.EXE]).stdout
        imported = {line.split(":", 1)[1].strip().lower() for line in header.splitlines()
                    if line.strip().startswith("DLL Name:")}
        allowed = {line.strip() for line in harness.read_text(KNOWN_DLLS).splitlines()
                   if line.strip() and not line.startswith("#")}
        self.assertTrue(imported, "the import table was read")
        self.assertEqual(set(), imported - allowed, "static imports that are not KnownDLLs")
        characteristics = int(next(line.split()[1] for line in header.splitlines()
                                   if line.startswith("DllCharacteristics")), 16)
        self.assertTrue(characteristics & 0x0040, "ASLR (dynamic base)")
        self.assertTrue(characteristics & 0x0100, "DEP (NX compatible)")


KNOWN_DLLS = os.path.join(wine.TOP, "windows", "known-dlls.txt")
OLD_LOADER_EXE = os.path.join(wine.WINDOWS, "QuorvaneOldLoader.exe")
PRELOADED_NAMES = [line.split(".dll")[0] for line in harness.read_text(
    os.path.join(wine.TOP, "windows", "preloaded-dlls.txt")).splitlines() if line and not line.startswith("#")]


def loaded_planted(exe):
    """The planted DLLs beside `exe` that a process loaded."""
    folder = os.path.dirname(exe)
    return {f[:-len(".dll.loaded")] for f in os.listdir(folder) if f.endswith(".dll.loaded")}


# Left out because Wine, not the program, loads them from the program's folder:
# windowscodecs.dll, which Wine's gdiplus delay-loads through the search path the process
# started with, not the one the program set (SetDefaultDllDirectories), and propsys.dll,
# which windowscodecs imports and Wine then looks for along that same path; and under Wine 8
# version.dll, which Wine 8's own user32 imports, so it loads a planted one when the process
# starts, before the program runs. Windows' user32 does not import it, nor does Wine 10's:
# there it is planted too (ImageTest shows the program does not import it; it is delay-loaded
# as bcrypt and gdiplus are).
PLANTED_NAMES = ["bcrypt", "gdiplus", "uxtheme", "dwmapi", "winmm", "cryptbase", "userenv",
                 "dnsapi", "iphlpapi", "mswsock", "secur32", "cryptsp", "rsaenh", "bcryptprimitives",
                 "sspicli", "profapi", "comctl32", "dbghelp", "winhttp"]


def planted_names():
    return PLANTED_NAMES + (["version"] if wine.wine_major() >= 10 else [])


# Points of the main window's picture (window coordinates), chosen from its layout.
PANEL = (100, 266)                                  # left of the progress line, on the panel
TITLE_AREA = [(x, 37) for x in range(34, 110)]      # "Tavlo热点安装", white on blue
PROGRESS_LINE = [(x, 266) for x in range(225, 335)]  # "正在安装（n%）", dark on white
SHADOW = (3, 190)                                   # inside the left shadow margin


def read_pixels(path):
    """(r, g, b) of every pixel of a PNG, by (x, y), through ImageMagick."""
    text = harness.run(["convert", path, "-depth", "8", "txt:-"]).stdout
    pixels = {}
    for line in text.splitlines()[1:]:
        where, _, rest = line.partition(":")
        x, y = (int(v) for v in where.split(","))
        values = rest.split("(")[1].split(")")[0].split(",")
        pixels[(x, y)] = tuple(int(float(v)) for v in values[:3])
    return pixels


if __name__ == "__main__":
    unittest.main()
