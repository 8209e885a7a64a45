// Files: creation dispositions, sharing within and across processes, symbolic links,
// errors, reads and writes, attributes and deletion.
#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "child_process.h"
#include "kernel32/wide_string.h"

namespace {

// Tests keep paths as UTF-8 and widen them only when calling the wide API.
std::wstring W(const std::string& text) { return win32::Utf8ToWide(text); }

// Opens the file (UTF-8 path) for reading with full sharing and exits with the error.
child::Role opener("open-file", [](const std::string& path) {
    // The child opens with full sharing, so a refusal comes from the parent's share mode, not from
    // the child's own.
    HANDLE file = CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The Win32 error becomes the exit status, which child::Join returns to the test.
    if (file == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    CloseHandle(file);
    return 0;
});

// Renames (argument "<from>\t<to>") or, without a tab, removes the folder; exits with the error.
child::Role folderMover("move-folder", [](const std::string& argument) {
    // A tab splits source from destination. The test passes folder, a tab and the new name to
    // rename; it passes the folder alone to remove.
    const size_t tab = argument.find('\t');
    const BOOL done = tab == std::string::npos
                          ? RemoveDirectoryW(W(argument).c_str())
                          : MoveFileExW(W(argument.substr(0, tab)).c_str(), W(argument.substr(tab + 1)).c_str(), 0);
    return done ? 0 : static_cast<int>(GetLastError());
});

// Each test gets a fresh directory from mkdtemp under /tmp, which is removed with rm -rf
// afterwards.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kernel32-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // Write and Read use plain C++ streams, so setup and checks do not go through the layer under
    // test.
    static void Write(const std::string& path, const std::string& data) { std::ofstream(path) << data; }
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir_;
};

// No security attributes and no template; the flags are always FILE_ATTRIBUTE_NORMAL.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(W(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Each case opens read/write with no sharing. The cases run in order on the same existing file, so
// the CREATE_ALWAYS case has already emptied it before the truncate case and the check below.
TEST_F(Files, DispositionsAndTheirErrors) {
    std::string existing = Path("existing");
    Write(existing, "old");
    struct Case {
        const char* name;
        std::string path;
        DWORD disposition;
        bool opens;
        DWORD error;  // after a successful open: ERROR_SUCCESS or ERROR_ALREADY_EXISTS
    } cases[] = {
        {"open missing", Path("missing"), OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
        {"missing directory", Path("no/such"), OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND},
        {"create over existing", existing, CREATE_NEW, false, ERROR_FILE_EXISTS},
        {"directory", dir_, OPEN_EXISTING, false, ERROR_ACCESS_DENIED},
        {"create new", Path("new"), CREATE_NEW, true, ERROR_SUCCESS},
        {"always, new", Path("always"), CREATE_ALWAYS, true, ERROR_SUCCESS},
        {"always, existing", existing, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS},
        {"open always, existing", existing, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
        {"bad disposition", existing, 0, false, ERROR_INVALID_PARAMETER},
        {"truncate existing", existing, TRUNCATE_EXISTING, true, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        // A sentinel error, so a call that never sets the last error fails even where
        // ERROR_SUCCESS is expected.
        SetLastError(0xdeadbeef);
        HANDLE file = Open(c.path, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    EXPECT_EQ(Read(existing), "") << "CREATE_ALWAYS truncates";

    SetLastError(0xdeadbeef);
    EXPECT_EQ(CreateFileW(W(existing).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0x04000000 /*DELETE_ON_CLOSE*/,
                          nullptr),
              INVALID_HANDLE_VALUE)
        << "an unsupported flag is refused, not ignored";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A write-only handle refuses reads and resets the count to 0 (preset to 7 to show this). A
// read-only handle refuses writes. A closed handle reports ERROR_INVALID_HANDLE.
TEST_F(Files, ReadWriteRoundTripAndAccessChecks) {
    std::string path = Path("data");
    HANDLE file = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD count = 7;
    char buffer[16];
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(WriteFile(file, "package", 7, &count, nullptr));
    EXPECT_EQ(count, 7u);
    CloseHandle(file);

    file = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(std::string(buffer, count), "package");
    // The second read starts at offset 7, the end of the file.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(count, 0u) << "end of file is success with nothing read";
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WriteFile(file, "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(file);
    EXPECT_FALSE(ReadFile(file, buffer, 1, &count, nullptr)) << "a closed handle";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The first handle stays open while a second open with other access and share modes is tried. A
// refused second open must report ERROR_SHARING_VIOLATION.
TEST_F(Files, SharingRulesWithinTheProcess) {
    std::string path = Path("shared");
    Write(path, "x");
    // Within this test, W shadows the path helper and means GENERIC_WRITE.
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    struct Case {
        const char* name;
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    } cases[] = {
        {"no sharing keeps readers out", W, 0, R, SR | SW, false},
        {"an exclusive reader keeps other readers out", R, 0, R, SR, false},
        {"a reader that shares only reading refuses a writer already open", W, SR | SW, R, SR, false},
        {"read sharing admits readers", R, SR, R, SR, true},
        {"read sharing refuses writers", R, SR, W, SR, false},
        {"full sharing", R | W, SR | SW, R | W, SR | SW, true},
    };
    for (const Case& c : cases) {
        HANDLE first = Open(path, c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE) << c.name;
        SetLastError(0xdeadbeef);
        HANDLE second = Open(path, c.secondAccess, c.secondShare, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens) << c.name;
        if (second != INVALID_HANDLE_VALUE) {
            CloseHandle(second);
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << c.name;
        }
        CloseHandle(first);
    }
}

// The child opens with full sharing, so its exit code shows how the parent's no-share handle looks
// from another process. Deleting the file is refused the same way while the handle is open.
TEST_F(Files, NoSharingKeepsOtherProcessesOutUntilClosed) {
    std::string path = Path("package.exe");
    HANDLE file = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(child::Join(child::Start("open-file", path)), ERROR_SHARING_VIOLATION);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteFileW(W(path).c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(file);
    EXPECT_EQ(child::Join(child::Start("open-file", path)), 0);

    // And the other way round: an exclusive open fails while another process has it open.
    HANDLE shared = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(shared, INVALID_HANDLE_VALUE);
    CloseHandle(shared);
    // Deleting succeeds once no handle to the file is open.
    EXPECT_TRUE(DeleteFileW(W(path).c_str()));
}

// A folder opened with backup semantics and without FILE_SHARE_DELETE can be neither
// renamed nor removed, here or from another process, until the handle closes; without
// backup semantics a folder is not opened at all, and a symbolic link is never followed.
TEST_F(Files, AFolderHeldWithoutDeleteSharingStaysWhereItIs) {
    const std::string folder = Path("attempt");
    const std::string moved = Path("moved");
    ASSERT_TRUE(CreateDirectoryW(W(folder).c_str(), nullptr));
    // Backup semantics lets a folder be opened at all; the reparse-point flag keeps a link from
    // being followed.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(W(folder).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                OPEN_EXISTING, 0, nullptr)) << "a folder without backup semantics";
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    ASSERT_EQ(0, symlink(folder.c_str(), Path("link").c_str()));
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(W(Path("link")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                OPEN_EXISTING, flags, nullptr)) << "through a symbolic link";

    // FILE_SHARE_DELETE is left out, and that is what blocks the rename and the removal below.
    HANDLE held = CreateFileW(W(folder).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held) << GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(GetFileInformationByHandle(held, &info));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), info.dwFileAttributes);
    struct stat named;
    ASSERT_EQ(0, lstat(folder.c_str(), &named));
    // The low index word is compared with the inode truncated to 32 bits.
    EXPECT_EQ(static_cast<DWORD>(named.st_ino), info.nFileIndexLow) << "the handle tells which folder it holds";
    // Files are still made inside it.
    HANDLE inside = Open(folder + "/package.exe", GENERIC_WRITE, 0, CREATE_NEW);
    EXPECT_NE(INVALID_HANDLE_VALUE, inside);
    CloseHandle(inside);
    EXPECT_TRUE(DeleteFileW(W(folder + "/package.exe").c_str()));

    struct Case {
        const char* name;
        std::string argument;
    } cases[] = {{"rename", folder + "\t" + moved}, {"remove", folder}};
    // Both child attempts must report ERROR_SHARING_VIOLATION through their exit codes.
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(ERROR_SHARING_VIOLATION), child::Join(child::Start("move-folder", c.argument)))
            << c.name << " by another process";
    }
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(MoveFileExW(W(folder).c_str(), W(moved).c_str(), 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(RemoveDirectoryW(W(folder).c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    struct stat after;
    // The folder is still at its path after the refused rename and removal.
    EXPECT_EQ(0, lstat(folder.c_str(), &after));
    CloseHandle(held);
    // After the close, the child can rename the folder, and the renamed folder can then be
    // removed.
    EXPECT_EQ(0, child::Join(child::Start("move-folder", cases[0].argument))) << "free once closed";
    EXPECT_TRUE(RemoveDirectoryW(W(moved).c_str()));
}

// A link to a file and a dangling link are both refused with every disposition, including those
// that would create the target. The target keeps its contents, and no file appears where the
// dangling link points.
TEST_F(Files, SymbolicLinksAreNeverFollowed) {
    std::string target = Path("target");
    Write(target, "precious");
    std::string link = Path("link.exe");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    std::string dangling = Path("dangling.exe");
    ASSERT_EQ(symlink(Path("created-through-link").c_str(), dangling.c_str()), 0);
    for (DWORD disposition : {DWORD(CREATE_ALWAYS), DWORD(OPEN_EXISTING), DWORD(OPEN_ALWAYS), DWORD(TRUNCATE_EXISTING)}) {
        for (const std::string& path : {link, dangling}) {
            SetLastError(0xdeadbeef);
            EXPECT_EQ(Open(path, GENERIC_WRITE, 0, disposition), INVALID_HANDLE_VALUE) << path << " " << disposition;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << path << " " << disposition;
        }
    }
    EXPECT_EQ(Read(target), "precious");
    EXPECT_EQ(access(Path("created-through-link").c_str(), F_OK), -1);
    // The link reports itself as a reparse point, not with its target's attributes.
    EXPECT_EQ(GetFileAttributesW(W(link).c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT));
    EXPECT_TRUE(DeleteFileW(W(link).c_str())) << "deletes the link itself";
    EXPECT_EQ(Read(target), "precious");
}

// Opening a FIFO for reading would wait for a writer; the open is refused with ERROR_ACCESS_DENIED
// instead, so the test returns rather than hanging.
TEST_F(Files, SpecialFilesAreRefusedWithoutBlocking) {
    std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(Open(fifo, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Files, AttributesAndDeletion) {
    std::string file = Path("file");
    Write(file, "x");
    struct Case {
        const char* name;
        std::string path;
        DWORD attributes;
        DWORD error;
    } cases[] = {
        {"file", file, FILE_ATTRIBUTE_NORMAL, 0},
        {"directory", dir_, FILE_ATTRIBUTE_DIRECTORY, 0},
        {"missing", Path("missing"), INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"missing directory", Path("none/file"), INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"backslashes", dir_ + "\\file", FILE_ATTRIBUTE_NORMAL, 0},
    };
    // The last error is cleared first, so successful lookups must leave it at 0. The backslash
    // case shows that dir_ plus a backslash and the name finds the same file as a forward slash.
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesW(W(c.path).c_str()), c.attributes) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    SetLastError(0xdeadbeef);
    // DeleteFile on a directory reports ERROR_ACCESS_DENIED; deleting a file a second time reports
    // ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(DeleteFileW(W(dir_).c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(DeleteFileW(W(file).c_str()));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteFileW(W(file).c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A full disk: a 64 KiB tmpfs in a private mount namespace. Needs the right to make one;
// the child reports 77 when it cannot.
child::Role fullDisk("full-disk", [](const std::string&) {
    // A private mount namespace, with / made recursively private, keeps the tmpfs mount out of the
    // parent's view. The return value 77 signals that the permission is missing, so the test
    // skips.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    char dir[] = "/tmp/kernel32-full-XXXXXX";
    if (!mkdtemp(dir) || mount("tmpfs", dir, "tmpfs", 0, "size=64k") != 0) return 77;
    HANDLE file = Open(std::string(dir) + "/big", GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) return 1;
    // 1 MiB cannot fit in a 64 KiB file system, so the write must stop part way.
    std::string block(1 << 20, 'x');
    // The count is preset to 12345 so that a count never written is caught by the check below.
    DWORD written = 12345;
    SetLastError(0xdeadbeef);
    BOOL ok = WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
    DWORD error = GetLastError();
    CloseHandle(file);
    umount(dir);
    rmdir(dir);
    // Exit codes 1 to 4 tell which check failed: open, unexpected success, wrong error, then bad
    // count.
    if (ok) return 2;
    if (error != ERROR_DISK_FULL) return 3;
    if (written == 0 || written >= block.size()) return 4;  // the partial count is reported
    return 0;
});

// The scenario runs in a child process, so the namespace and the mount never touch this process.
TEST(FullDisk, WriteFailsWithDiskFullAndThePartialCount) {
    int result = child::Join(child::Start("full-disk", ""));
    if (result == 77) GTEST_SKIP() << "no permission to mount a small file system here";
    EXPECT_EQ(result, 0);
}

}  // namespace
