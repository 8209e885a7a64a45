"""The fault matrix: the real installer against a hostile or broken server and a busy machine.

One table, one row per fault. Each row says how the run goes (the outcome the user sees)
and what it leaves: the exit code, the installation record, the package files left in the
temporary folder, and whether the package ran. Every row must end: nothing hangs, nothing
crashes, nothing is left that the outcome does not explain.
"""
import os
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

# Outcomes, as the user meets them.
INSTALLED = "installed"    # the package ran and succeeded; the installer closes by itself
RETRY = "retry"            # the reinstall question; the user declines and the installer closes
CANCELLED = "cancelled"    # the user cancels a download that does not move
QUESTION = "question"      # the product-running question, then (launch refused) the reinstall question
QUESTION_INSTALLED = "question, installed"  # the product-running question, then the package runs and succeeds


class FaultRun(harness.InstallerRun):
    """An installer run with its own named-mutex folder and, if asked, another package."""

    def __init__(self, switches, package=None, package_exit=0, package_delay_ms=0, root=None, tmp=None):
        self.server = harness.UpdateServer(*switches, package=package)
        self.display = None  # the X server of the session
        self.runtime = tempfile.mkdtemp(prefix="quorvane-xdg-")
        os.chmod(self.runtime, 0o700)
        self.installer = harness.Installer(proxy=self.server.url, root=root,
                                           extra_env={"XDG_RUNTIME_DIR": self.runtime})
        if tmp:
            self.installer.tmp = tmp
            self.installer.env["TMPDIR"] = tmp
        self.package_log = os.path.join(self.installer.scratch, "package.log")
        self.installer.env.update({"QUORVANE_SAMPLE_LOG": self.package_log,
                                   "QUORVANE_SAMPLE_EXIT": str(package_exit),
                                   "QUORVANE_SAMPLE_DELAY_MS": str(package_delay_ms)})
        self.seen_packages = set()
        self.cleanups = []

    def reg(self, *args):
        env = dict(os.environ, QUORVANE_ROOT=self.installer.root)
        return subprocess.run([os.path.join(harness.BUILD, "reg"), *args], env=env, capture_output=True, text=True)

    def peak_rss_kib(self):
        try:
            with open("/proc/%d/status" % self.installer.process.pid) as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def close(self):
        for cleanup in reversed(self.cleanups):
            cleanup()
        super().close()
        subprocess.run(["rm", "-rf", self.runtime])


# --- preparations, run before the installer starts -----------------------------------

def mount_tmpfs(run, options):
    """A small tmpfs as the temporary folder (needs root)."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("mounting a tmpfs needs root")
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", run.installer.tmp], capture_output=True)
    if result.returncode != 0:
        raise unittest.SkipTest("cannot mount a tmpfs: " + result.stderr.decode(errors="replace"))
    run.cleanups.append(lambda: subprocess.run(["umount", "-l", run.installer.tmp]))


def full_disk(run):
    mount_tmpfs(run, "size=64k,mode=1777")


def read_only_temp(run):
    mount_tmpfs(run, "ro,size=64k,mode=1777")


def no_room_for_a_folder(run):
    """Room for the private temporary folder itself and for nothing inside it."""
    mount_tmpfs(run, "size=64k,nr_inodes=2,mode=1777")


def store_exists(run):
    """A store with one unrelated key, so that the faults below act on a real database."""
    result = run.reg("add", r"HKLM\SOFTWARE\Other", "/v", "kept", "/d", "yes", "/f")
    assert result.returncode == 0, result.stderr


def unwritable_store(run):
    store_exists(run)
    # The owner-write bit cleared on the store and its folder makes it read-only for all.
    os.chmod(os.path.join(run.installer.root, "registry.db"), 0o444)
    os.chmod(run.installer.root, 0o555)
    run.cleanups.append(lambda: os.chmod(run.installer.root, 0o755))


def locked_store(run):
    store_exists(run)
    db = sqlite3.connect(os.path.join(run.installer.root, "registry.db"), timeout=1, isolation_level=None)
    db.execute("BEGIN EXCLUSIVE")
    db.execute("INSERT INTO keys(parent, name, folded) VALUES (1, 'held', 'HELD')")
    run.cleanups.append(db.close)


def corrupted_store(run):
    store_exists(run)
    for suffix in ("-wal", "-shm"):
        path = os.path.join(run.installer.root, "registry.db" + suffix)
        if os.path.exists(path):
            os.unlink(path)
    with open(os.path.join(run.installer.root, "registry.db"), "r+b") as store:
        store.write(b"\x5a" * 8192)


def big_package(run):
    """Served instead of the sample package: more than the full disk holds."""
    path = os.path.join(run.installer.scratch, "big.exe")
    with open(path, "wb") as out:
        out.write(os.urandom(1 << 20))
    return path


# --- things done while the question about the running product is open ---------------

REPLACEMENT = "#!/bin/sh\ntouch '{marker}'\nexit 0\n"


def replace_package(run, marker):
    """Another program of the same user renames its own file over the checked package."""
    (package,) = run.package_files()
    fake = os.path.join(os.path.dirname(package), "replacement.tmp")
    with open(fake, "w") as out:
        out.write(REPLACEMENT.format(marker=marker))
    os.chmod(fake, 0o755)
    os.replace(fake, package)


def rewrite_package(run, marker):
    """... or writes into it in place."""
    (package,) = run.package_files()
    with open(package, "r+b") as out:
        out.write(REPLACEMENT.format(marker=marker).encode())


def delete_package(run, marker):
    """Another program of the layer deletes the checked package: the installer holds it
    without delete sharing, so the delete fails as on Windows and the package runs."""
    (package,) = run.package_files()
    result = subprocess.run([os.path.join(harness.BUILD, "delete-file"), package], env=run.installer.env,
                            capture_output=True, text=True)
    assert result.stdout.strip() == "32", "the delete of a held package gave " + result.stdout.strip()


def kill_package(run):
    """Kills the running package with SIGKILL."""
    def find():
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as cmdline:
                    argv0 = cmdline.read().split(b"\0")[0].decode(errors="replace")
            except OSError:
                continue
            if argv0.startswith(run.installer.tmp):
                return int(pid)
        return None
    harness.wait_until(run.package_runs, timeout=30, what="the package to start")
    pid = harness.wait_until(find, timeout=10, what="the package process")
    os.kill(pid, signal.SIGKILL)


class Row:
    def __init__(self, name, outcome, switches=(), prepare=None, package=None, package_exit=0, package_delay_ms=0,
                 during=None, record=False, runs=0, replacement_ran=False, stack_kib=None, within=None,
                 asked=True):
        self.within = within  # seconds from start to exit, for a row whose fault is a wait
        self.name, self.outcome, self.switches = name, outcome, list(switches)
        self.stack_kib = stack_kib
        self.asked = asked
        self.prepare, self.package, self.during = prepare, package, during
        self.package_exit, self.package_delay_ms = package_exit, package_delay_ms
        self.record, self.runs, self.replacement_ran = record, runs, replacement_ran


# The table. record: the installation record holds Spr and Source afterwards. runs: how
# often the package ran. asked: the update server was asked at all (an attempt without a
# package folder of its own asks nothing). Every row ends with exit code 0 and no package file left: the
# reinstall question and the end of the installer both delete the file.
ROWS = [
    Row("query answered 500 with an HTML page", RETRY, ["--reply-status", "500"]),
    Row("package answered 404 with an HTML page", RETRY, ["--package-status", "404"]),
    Row("package without content length", INSTALLED, ["--no-content-length"], record=True, runs=1),
    Row("query without content length", INSTALLED, ["--fault-on", "query", "--no-content-length"], record=True,
        runs=1),
    Row("connection dropped mid-body", RETRY, ["--drop-after", "3000"]),
    Row("query dropped mid-body", RETRY, ["--fault-on", "query", "--drop-after", "40"]),
    Row("connection stalled mid-body", CANCELLED, ["--stall-after", "3000"]),
    Row("wrong digest", RETRY, ["--wrong-digest"]),
    Row("digest one digit short", RETRY, ["--digest-length", "short"]),
    Row("digest one digit long", RETRY, ["--digest-length", "long"]),
    Row("upper-case digest", INSTALLED, ["--upper-digest"], record=True, runs=1),
    Row("oversized reply", RETRY, ["--reply-filler", str(16 << 20)]),
    Row("endless reply", RETRY, ["--endless-reply"]),
    Row("deeply nested reply", RETRY, ["--reply-nesting", "40000"]),
    # Replies of at most 64 KiB hiding deep nesting from a check that misreads them, run with
    # the stack of the Windows program's threads (2 MiB; Linux gives 8 MiB).
    *[Row("reply hiding nesting: " + form, RETRY, ["--reply-form", form], stack_kib=2048)
      for form in ("processing-instruction", "quoted-declaration", "unknown-markup", "top-level-end-tag",
                   "utf8-lead-byte", "character-reference", "attribute-flood")],
    Row("full disk during the download", RETRY, prepare=full_disk, package=big_package),
    Row("unwritable temporary folder", RETRY, prepare=read_only_temp, asked=False),
    Row("no room for the package's own folder", RETRY, prepare=no_room_for_a_folder, asked=False),
    Row("unwritable registry store", INSTALLED, prepare=unwritable_store, runs=1),
    # The record's writer gives up after a short wait (2 s); one that waited as long as a
    # caller's patience (30 s) would hold the whole install up past the bound.
    Row("registry store locked by another process", INSTALLED, prepare=locked_store, runs=1, within=15),
    Row("corrupted registry store", INSTALLED, prepare=corrupted_store, runs=1),
    Row("package exits non-zero", RETRY, package_exit=1, record=True, runs=1),
    Row("package killed by a signal", RETRY, package_delay_ms=5000, during=kill_package, record=True, runs=1),
    Row("package renamed over between check and launch", QUESTION, during=replace_package, record=True),
    Row("package written between check and launch", QUESTION, during=rewrite_package, record=True),
    Row("package deleted between check and launch", QUESTION_INSTALLED, during=delete_package, record=True, runs=1),
]


class FaultMatrix(unittest.TestCase):
    def test_every_row(self):
        for row in ROWS:
            with self.subTest(row.name):
                self.run_row(row)

    def run_row(self, row):
        run = FaultRun(row.switches, package_exit=row.package_exit, package_delay_ms=row.package_delay_ms)
        run.installer.stack_kib = row.stack_kib
        try:
            if row.package:
                run.server.close()
                run.server = harness.UpdateServer(*row.switches, package=row.package(run))
                run.installer.env["http_proxy"] = run.server.url
            if row.prepare:
                row.prepare(run)
            marker = os.path.join(run.installer.scratch, "replacement-ran")
            product = harness.FakeProduct() if row.outcome in (QUESTION, QUESTION_INSTALLED) else None
            if product:
                run.cleanups.append(product.close)
            started = time.monotonic()
            run.start()
            if row.outcome == INSTALLED:
                if row.during:
                    row.during(run)
                code = run.wait_exit(timeout=90)
                print("%s: installed and closed after %.2f s" % (row.name, time.monotonic() - started))
            elif row.outcome == RETRY:
                if row.during:
                    row.during(run)
                box = run.wait_for_box(timeout=60)
                print("%s: the reinstall question after %.2f s, peak RSS %s KiB"
                      % (row.name, time.monotonic() - started, run.peak_rss_kib()))
                harness.answer(box, yes=False)
                code = run.wait_exit()
            elif row.outcome in (QUESTION, QUESTION_INSTALLED):
                box = run.wait_for_box(timeout=60)
                row.during(run, marker)
                harness.answer(box, yes=True)
                harness.wait_until(lambda: not harness.is_viewable(box), what="the question to close")
                if row.outcome == QUESTION:
                    box = run.wait_for_box(timeout=30)
                    harness.answer(box, yes=False)
                code = run.wait_exit()
            else:  # CANCELLED
                window = run.show_window()
                harness.wait_until(run.package_files, what="the download to begin")
                time.sleep(0.5)
                harness.click_window(window, *harness.CANCEL_BUTTON)
                harness.answer(run.wait_for_box(), yes=True)
                code = run.wait_exit(timeout=15)

            self.assertEqual(0, code, "exit code")
            if row.within is not None:
                self.assertLess(time.monotonic() - started, row.within, "the installer waited too long")
            record = run.reg("query", r"HKLM\SOFTWARE\norvex\TavloUpdate").stdout
            if row.record:
                self.assertIn("Spr    REG_SZ    spr_tlprod_tl_tlrd_tavlo_t001", record)
                self.assertIn("Source    REG_SZ    common_tlupdate", record)
            else:
                self.assertNotIn("Source", record, "no record")
            self.assertEqual(row.runs, len(run.package_runs()), "package runs")
            self.assertEqual(row.asked, bool(run.server.requests().strip()), "the update server was asked")
            self.assertEqual(set(), run.package_files(), "package files left")
            self.assertEqual(row.replacement_ran, os.path.exists(marker), "the replacement ran")
            self.assertNotIn("AddressSanitizer", run.installer.output())
            self.assertNotIn("runtime error", run.installer.output())
        finally:
            run.close()

    def test_a_killed_installer_leaves_a_partial_file_that_a_fresh_start_does_not_need(self):
        rate = max(harness.package_size() // 20, 1000)  # about twenty seconds
        first = FaultRun(["--rate", rate])
        try:
            first.start()
            pending_file = os.path.join(first.installer.root, "PendingFileRenameOperations")

            def registered_partial_files():
                files = first.package_files()
                pending = harness.read_text(pending_file)
                return files if files and all(name in pending for name in files) else None

            # The file is made a moment before it is registered for deletion at restart: the
            # kill comes once both have happened, as the case is about what a kill leaves.
            partial = harness.wait_until(registered_partial_files, what="the download to begin")
            first.installer.process.kill()  # SIGKILL: no clean-up of any kind
            first.installer.process.wait(timeout=10)
            # Package names are drawn from the clock in whole seconds: a start within the
            # same second would reuse (and then delete) the very same name.
            time.sleep(1.1)
            second = FaultRun([], root=first.installer.root, tmp=first.installer.tmp)
            second.runtime, second.installer.env["XDG_RUNTIME_DIR"] = first.runtime, first.runtime
            try:
                second.start()
                self.assertEqual(0, second.wait_exit(timeout=90), "the fresh start installs")
                self.assertEqual(1, len(second.package_runs()))
                self.assertEqual(partial, second.package_files(),
                                 "only the killed run's partial file is left")
                # ... and it is registered for deletion at the next restart.
                pending = harness.read_text(pending_file)
                for name in partial:
                    self.assertIn(name, pending)
            finally:
                second.installer.close()
                second.server.close()
        finally:
            first.close()

    def test_an_installer_killed_during_the_query_leaves_no_folder_without_a_restart_entry(self):
        run = FaultRun(["--fault-on", "query", "--stall-after", "10"])
        try:
            run.start()
            pending_file = os.path.join(run.installer.root, "PendingFileRenameOperations")
            # The query is sent once the attempt's folder exists: the kill comes while it stalls.
            harness.wait_until(lambda: run.server.requests().strip(), what="the update query")
            run.installer.process.kill()  # SIGKILL: no clean-up of any kind
            run.installer.process.wait(timeout=10)
            folders = [os.path.join(parent, name) for parent, names, _ in os.walk(run.installer.tmp)
                       for name in names if re.fullmatch(r"[0-9a-z]{12}", name)]
            self.assertEqual(1, len(folders), "the attempt's folder")
            pending = harness.read_text(pending_file)
            for folder in folders:
                self.assertIn(folder, pending, "the folder is registered for deletion at restart")
        finally:
            run.close()

    def test_the_package_folder_cannot_be_renamed_or_removed_during_the_attempt(self):
        """Another process of the layer (the kernel32 test's folder-moving role) tries while
        the package downloads; the package then runs from the folder it was written to."""
        mover = os.path.join(harness.BUILD, "tests", "platform", "kernel32", "kernel32_file_test")
        if not os.path.exists(mover):
            self.skipTest(f"{mover} is missing: build the kernel32_file_test target")
        rate = max(harness.package_size() // 6, 1000)  # about six seconds
        run = FaultRun(["--rate", rate])
        try:
            run.start()
            (package,) = harness.wait_until(run.package_files, what="the download to begin")
            folder = os.path.dirname(package)
            for name, argument in (("rename", folder + "\t" + folder + "-moved"), ("remove", folder)):
                env = dict(run.installer.env, KERNEL32_TEST_ROLE="move-folder", KERNEL32_TEST_ARGUMENT=argument)
                refused = subprocess.run([mover], env=env, capture_output=True, timeout=30)
                self.assertEqual(32, refused.returncode, f"{name}: ERROR_SHARING_VIOLATION")
            self.assertTrue(os.path.isdir(folder))
            self.assertEqual(0, run.wait_exit(timeout=90))
            self.assertEqual(1, len(run.package_runs()), "the package ran")
            self.assertEqual({package}, run.seen_packages, "from the folder it was written to")
            self.assertFalse(os.path.exists(folder), "the folder is gone at exit")
        finally:
            run.close()


if __name__ == "__main__":
    unittest.main()
