"""End-to-end harness: the built installer under an X server with a tray host.

Drives build/quorvane like a user (xdotool), starts the project's update server and
sample package, and reads the X server's state (xwininfo, xprop, screenshots).
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("QUORVANE_BUILD", os.path.join(TOP, "build"))
TRAY_TIP = "Tavlo热点-在线安装"


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def wait_until(predicate, timeout=10.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out after {timeout}s waiting for {what}")


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.read()
    except OSError:
        return ""


def search(*criteria, display=None):
    """Window ids matching xdotool search criteria, e.g. ("--class", "QuorvaneWnd")."""
    env = dict(os.environ)
    if display:
        env["DISPLAY"] = display
    result = run(["xdotool", "search", *criteria], env=env)
    return [int(line) for line in result.stdout.split()]


def window_info(window_id, display=None):
    """Map state and absolute position of a window, from xwininfo."""
    env = dict(os.environ)
    if display:
        env["DISPLAY"] = display
    out = run(["xwininfo", "-id", str(window_id)], env=env).stdout
    info = {}
    for key, pattern in (("x", r"Absolute upper-left X:\s+(-?\d+)"), ("y", r"Absolute upper-left Y:\s+(-?\d+)"),
                         ("width", r"Width:\s+(\d+)"), ("height", r"Height:\s+(\d+)")):
        match = re.search(pattern, out)
        info[key] = int(match.group(1)) if match else None
    match = re.search(r"Map State:\s+(\w+)", out)
    info["map_state"] = match.group(1) if match else None
    return info


def is_viewable(window_id, display=None):
    return window_info(window_id, display)["map_state"] == "IsViewable"


def tray_icons(display=None):
    """Icon windows docked for the installer, found by their name (the tip)."""
    return search("--name", "^" + TRAY_TIP + "$", display=display)


def click_window(window_id, x=5, y=5, button=1, display=None):
    env = dict(os.environ)
    if display:
        env["DISPLAY"] = display
    run(["xdotool", "mousemove", "--window", str(window_id), str(x), str(y)], env=env)
    run(["xdotool", "click", str(button)], env=env)


def screenshot(path, window_id=None, display=None):
    env = dict(os.environ)
    if display:
        env["DISPLAY"] = display
    target = "root" if window_id is None else str(window_id)
    subprocess.run(["import", "-window", "root", path] if target == "root" else
                   ["import", "-window", target, path], env=env, check=True, capture_output=True)
    return path


class PrivateX:
    """An X server of the test's own from tools/e2e/start-x, with its options, e.g.
    PrivateX("--trayer") or PrivateX("--size", "559x600"): the one way a Python harness
    (the end-to-end tests, the Wine tests, bench/installer_cpu.py) starts a test desktop.

    The notification area can be stopped and started again (stop_tray, start_trayer),
    as when the desktop's panel restarts."""

    def __init__(self, *options):
        self.scratch = tempfile.mkdtemp(prefix="quorvane-privx-")
        self.envfile = os.path.join(self.scratch, "env")
        subprocess.run([os.path.join(TOP, "tools", "e2e", "start-x"), *options, self.envfile],
                       env=dict(os.environ, QUORVANE_BUILD=BUILD), check=True, capture_output=True)
        values = dict(line.split("=", 1) for line in read_text(self.envfile).splitlines() if "=" in line)
        self.display = values["DISPLAY"]
        self.xvfb_pid = int(values["XVFB_PID"])
        self.tray_pid = int(values["TRAY_PID"]) if values.get("TRAY_PID") else None

    def env(self):
        return dict(os.environ, DISPLAY=self.display)

    def stop_tray(self):
        if self.tray_pid:
            os.kill(self.tray_pid, signal.SIGTERM)
            wait_until(lambda: not _alive(self.tray_pid), what="the notification area to end")
            self.tray_pid = None

    def start_trayer(self):
        out = subprocess.run([os.path.join(TOP, "tools", "e2e", "start-trayer")], env=self.env(), check=True,
                             capture_output=True, text=True).stdout.split()
        self.tray_pid = int(out[0])

    def close(self):
        self.stop_tray()
        subprocess.run([os.path.join(TOP, "tools", "e2e", "stop-x"), self.envfile], capture_output=True)
        shutil.rmtree(self.scratch, ignore_errors=True)


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A child that has ended but not been waited for is gone for our purposes.
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().split(") ")[-1].split()[0] != "Z"
    except OSError:
        return False


def send_delete_window(window_id, display=None):
    """WM_DELETE_WINDOW to a window, from another X client: what a window manager's close
    button or a session manager sends."""
    import ctypes
    import ctypes.util

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay((display or os.environ["DISPLAY"]).encode())
    assert dpy, "cannot open the display"
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window_id
    event.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x.XSendEvent(dpy, window_id, 0, 0, ctypes.byref(event))
    x.XSync(dpy, 0)
    x.XCloseDisplay(dpy)


def thread_backtraces(pid):
    """Every thread's stack of a running process, for the record of a hang."""
    result = run(["gdb", "-batch", "-nx", "-p", str(pid), "-ex", "thread apply all bt"], timeout=120)
    return result.stdout + result.stderr


class Installer:
    """build/quorvane started as a user would, with its own root and temp directory."""

    def __init__(self, proxy=None, display=None, root=None, extra_env=None):
        self.scratch = tempfile.mkdtemp(prefix="quorvane-e2e-")
        self.root = root or os.path.join(self.scratch, "root")
        self.tmp = os.path.join(self.scratch, "tmp")
        os.makedirs(self.root, exist_ok=True)
        os.makedirs(self.tmp, exist_ok=True)
        env = dict(os.environ)
        env.update({"QUORVANE_ROOT": self.root, "TMPDIR": self.tmp})
        env.pop("QUORVANE_DISPLAY", None)
        if display:
            env["DISPLAY"] = display
        if proxy:
            env["http_proxy"] = proxy
        else:
            # No update server at all: an unreachable proxy fails every query at once.
            env["http_proxy"] = "http://127.0.0.1:9"
        if extra_env:
            env.update(extra_env)
        self.env = env
        self.process = None

    def start(self):
        self.log = open(os.path.join(self.scratch, "installer.log"), "wb")
        self.process = subprocess.Popen([os.path.join(BUILD, "quorvane")], env=self.env,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        return self

    def run_second_copy(self, timeout=20):
        return subprocess.run([os.path.join(BUILD, "quorvane")], env=self.env, capture_output=True,
                              timeout=timeout)

    def main_window(self, display=None):
        ids = wait_until(lambda: search("--class", "QuorvaneWnd", display=display), what="main window")
        return ids[0]

    def wait(self, timeout=30):
        return self.process.wait(timeout=timeout)

    def output(self):
        return read_text(os.path.join(self.scratch, "installer.log"))

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if getattr(self, "log", None):
            self.log.close()
        shutil.rmtree(self.scratch, ignore_errors=True)


class StallingServer:
    """A proxy that accepts connections and never answers: the worker waits in its query."""

    def __init__(self):
        import socket
        import threading
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.url = "http://127.0.0.1:%d" % self.socket.getsockname()[1]
        self.connections = []
        self.closed = False
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while not self.closed:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            self.connections.append(connection)

    def close(self):
        self.closed = True
        self.socket.close()
        for connection in self.connections:
            connection.close()


class UpdateServer:
    """tools/update-server serving the sample package, with fault switches."""

    def __init__(self, *switches, package=None):
        self.scratch = tempfile.mkdtemp(prefix="quorvane-server-")
        self.log = os.path.join(self.scratch, "requests.log")
        self.package = package or os.path.join(BUILD, "sample-package")
        self.out = open(os.path.join(self.scratch, "server.out"), "w")
        self.process = subprocess.Popen(
            ["python3", os.path.join(TOP, "tools", "update-server", "update_server.py"), "--package", self.package,
             "--log", self.log, *[str(s) for s in switches]], stdout=subprocess.PIPE, stderr=self.out, text=True)
        port = self.process.stdout.readline().strip()
        self.url = "http://127.0.0.1:%s" % "".join(ch for ch in port if ch.isdigit())

    def requests(self):
        return read_text(self.log)

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        self.out.close()
        shutil.rmtree(self.scratch, ignore_errors=True)


def package_size():
    return os.path.getsize(os.path.join(BUILD, "sample-package"))


class FakeProduct:
    """A window of another process with the product's class and title."""

    def __init__(self, display=None):
        env = dict(os.environ)
        if display:
            env["DISPLAY"] = display
        self.process = subprocess.Popen([os.path.join(BUILD, "fake-product")], env=env, stdout=subprocess.PIPE,
                                        text=True)
        line = self.process.stdout.readline()
        assert line.startswith("ready"), line

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()


BOX_YES = (192, 151)  # centre of 是 in the box (155, 137, 75 × 28)
BOX_NO = (287, 151)   # centre of 否 (250, 137, 75 × 28)
CANCEL_BUTTON = (387, 331)  # "取消安装" in the main window (350, 317, 75 × 28)
CLOSE_GLYPH = (548, 34)


def visible_boxes():
    return [w for w in search("--class", "QVMsgBoxWnd") if is_viewable(w)]


def wait_for_box(timeout=20):
    return wait_until(visible_boxes, timeout=timeout, what="a message box")[0]


def answer(box, yes):
    x, y = BOX_YES if yes else BOX_NO
    time.sleep(0.1)  # the box's first frame reaches the screen one tick after it maps
    click_window(box, x, y)


class PackageRun:
    """What a run of the Linux installer (InstallerRun) and one of Quorvane.exe under Wine
    (tests/windows/wine_harness.py's WineRun) share: the update server it asks, the sample
    package's log, the package files seen in its temp folder, waiting for a question and
    for the end. A subclass sets package_log and gives program() (its process), temp_dir() and boxes()."""

    BOX_TIMEOUT = 20
    EXIT_TIMEOUT = 60
    POLL = 0.02
    WHAT = "the installer"

    def __init__(self, switches, package=None):
        self.server = UpdateServer(*switches, package=package)
        self.package_log = None
        self.seen_packages = set()

    @staticmethod
    def sample_env(log_name, package_exit, package_delay_ms):
        """What the sample package is told through its environment."""
        return {"QUORVANE_SAMPLE_LOG": log_name, "QUORVANE_SAMPLE_EXIT": str(package_exit),
                "QUORVANE_SAMPLE_DELAY_MS": str(package_delay_ms)}

    def package_files(self):
        names = set()
        for folder, _, files in os.walk(self.temp_dir()):
            names.update(os.path.join(folder, f) for f in files if f.endswith(".exe"))
        self.seen_packages |= names
        return names

    def wait_for_box(self, timeout=None):
        """Waits for a question while noting every package file that appears meanwhile."""
        def box():
            self.package_files()
            return self.boxes()
        return wait_until(box, timeout=timeout or self.BOX_TIMEOUT, interval=self.POLL, what="a message box")[0]

    def package_runs(self):
        return [line.strip() for line in read_text(self.package_log).splitlines() if line.strip()]

    def wait_exit(self, timeout=None):
        deadline = time.monotonic() + (timeout or self.EXIT_TIMEOUT)
        while self.program().poll() is None:
            self.package_files()
            if time.monotonic() > deadline:
                raise AssertionError(f"{self.WHAT} did not end")
            time.sleep(0.05)
        return self.program().returncode


class InstallerRun(PackageRun):
    """One installer against one update server; records what the temp folder held."""

    def __init__(self, *switches, package_exit=0, package_delay_ms=0, display=None):
        super().__init__(switches)
        self.display = display
        self.installer = Installer(proxy=self.server.url, display=display)
        self.package_log = os.path.join(self.installer.scratch, "package.log")
        self.installer.env.update(self.sample_env(self.package_log, package_exit, package_delay_ms))

    def start(self):
        self.installer.start()
        return self

    def program(self):
        return self.installer.process

    def temp_dir(self):
        return self.installer.tmp

    def boxes(self):
        return [w for w in search("--class", "QVMsgBoxWnd", display=self.display) if is_viewable(w, self.display)]

    def show_window(self):
        window = self.installer.main_window(display=self.display)
        icon = wait_until(lambda: tray_icons(display=self.display), what="tray icon")[0]
        size = window_info(icon, display=self.display)
        click_window(icon, size["width"] // 2, size["height"] // 2, display=self.display)
        wait_until(lambda: is_viewable(window, display=self.display), what="main window shown")
        return window

    def record(self):
        env = dict(os.environ, QUORVANE_ROOT=self.installer.root)
        return run([os.path.join(BUILD, "reg"), "query", r"HKLM\SOFTWARE\norvex\TavloUpdate"], env=env).stdout

    def close(self):
        self.installer.close()
        self.server.close()


class StalledInstallerTest(unittest.TestCase):
    """A test whose installer waits on an update query that never answers (so it stays in
    its first state), on an X server the test starts itself in self.x."""

    def setUp(self):
        self.server = StallingServer()
        self.x = None
        self.installer = None

    def tearDown(self):
        if self.installer:
            self.installer.close()
        if self.x:
            self.x.close()
        self.server.close()
