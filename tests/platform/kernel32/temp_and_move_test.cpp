// The private temporary directory and operations pending until restart.
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "kernel32/layer_root.h"
#include "kernel32/pending_operations.h"
#include "kernel32/wide_string.h"

namespace {

// Each test gets a fresh directory from mkdtemp, and TMPDIR points at it so GetTempPathW builds
// its path there; TearDown unsets TMPDIR and deletes the whole tree.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so `pattern` then holds the path it created.
        char pattern[] = "/tmp/kernel32-tmpdir-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        setenv("TMPDIR", base_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        std::system(("rm -rf '" + base_ + "'").c_str());
    }
    std::string base_;
};

// Checks that the returned length excludes the terminator and equals the string's length, then
// returns the path as UTF-8.
std::string TempPath() {
    WCHAR buffer[MAX_PATH + 1] = {};
    DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    EXPECT_GT(length, 0u);
    EXPECT_EQ(length, static_cast<DWORD>(lstrlenW(buffer)));
    return win32::WideToUtf8(buffer);
}

TEST_F(TempDir, IsPrivateToTheUserWithTrailingSeparator) {
    std::string path = TempPath();
    // The path is TMPDIR, then a folder named after the effective user id, then a trailing slash;
    // uid 1000 gives ".../quorvane-1000/".
    EXPECT_EQ(path, base_ + "/quorvane-" + std::to_string(geteuid()) + "/");
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Only the owner's permission bits may be set.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());

    // A directory left too open is narrowed again.
    chmod(path.c_str(), 0777);
    // After the mode is widened to 0777, asking again returns the same path and sets the mode back
    // to 0700.
    EXPECT_EQ(TempPath(), path);
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(TempDir, ASymbolicLinkInItsPlaceIsNotUsed) {
    std::string elsewhere = base_ + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
    std::string preferred = base_ + "/quorvane-" + std::to_string(geteuid());
    // A symbolic link at the preferred name must be passed over, even though it points to a real
    // directory.
    ASSERT_EQ(symlink(elsewhere.c_str(), preferred.c_str()), 0);
    std::string path = TempPath();
    EXPECT_NE(path, preferred + "/");
    // The replacement path starts with the preferred name followed by a dash.
    EXPECT_EQ(path.rfind(preferred + "-", 0), 0u) << path;
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A second call reuses that replacement instead of making another.
    EXPECT_EQ(TempPath(), path) << "the replacement is kept for the process";
}

TEST_F(TempDir, BufferTooSmallReturnsTheSizeNeededAndLeavesTheBuffer) {
    std::string path = TempPath();
    DWORD needed = static_cast<DWORD>(path.size() + 1);
    // A zero size with a null buffer returns the size needed, terminator included; a 30-character
    // path gives 31.
    EXPECT_EQ(GetTempPathW(0, nullptr), needed);
    WCHAR small[8];
    for (WCHAR& c : small) c = L'#';
    // A buffer that is too small also gets the needed size back and stays untouched, shown by its
    // first unit keeping '#'.
    EXPECT_EQ(GetTempPathW(8, small), needed);
    EXPECT_EQ(small[0], L'#');
    std::wstring exact(needed, L'#');
    // With exactly enough room the call succeeds, returns the length without the terminator, and
    // puts the terminator in the last slot.
    EXPECT_EQ(GetTempPathW(needed, exact.data()), needed - 1) << "a buffer of exactly the size fits";
    EXPECT_EQ(exact[needed - 1], L'\0');
}

TEST_F(TempDir, CreateDirectoryMakesAPrivateFolderAndRemoveDirectoryOnlyAnEmptyOne) {
    const std::string folder = TempPath() + "package-folder";
    const std::wstring wide = win32::Utf8ToWide(folder);
    ASSERT_TRUE(CreateDirectoryW(wide.c_str(), nullptr));
    struct stat info;
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Masking with 07777 also checks that no setuid, setgid or sticky bit is set.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    std::ofstream(folder + "/inside.exe") << "x";
    // The link to the folder lets the cases below check that neither create nor remove follows
    // symbolic links.
    ASSERT_EQ(symlink(folder.c_str(), (TempPath() + "link").c_str()), 0);

    // Any non-null descriptor is refused, so the stat record only serves as a non-null pointer.
    SECURITY_ATTRIBUTES withDescriptor{sizeof(SECURITY_ATTRIBUTES), &info, FALSE};
    struct Case {
        const char* name;
        BOOL (*call)(const std::wstring& path, LPSECURITY_ATTRIBUTES attributes);
        std::string path;
        LPSECURITY_ATTRIBUTES attributes;
        DWORD error;
    };
    auto create = [](const std::wstring& path, LPSECURITY_ATTRIBUTES attributes) {
        return CreateDirectoryW(path.c_str(), attributes);
    };
    auto remove = [](const std::wstring& path, LPSECURITY_ATTRIBUTES) { return RemoveDirectoryW(path.c_str()); };
    const Case cases[] = {
        {"create where a folder is", create, folder, nullptr, ERROR_ALREADY_EXISTS},
        {"create where a symbolic link is", create, TempPath() + "link", nullptr, ERROR_ALREADY_EXISTS},
        {"create in a missing folder", create, TempPath() + "missing/folder", nullptr, ERROR_PATH_NOT_FOUND},
        {"create with a security descriptor", create, TempPath() + "other", &withDescriptor, ERROR_INVALID_PARAMETER},
        {"remove a folder that is not empty", remove, folder, nullptr, ERROR_DIR_NOT_EMPTY},
        {"remove a file", remove, folder + "/inside.exe", nullptr, ERROR_DIRECTORY},
        {"remove a symbolic link to a folder", remove, TempPath() + "link", nullptr, ERROR_DIRECTORY},
        {"remove what is not there", remove, TempPath() + "missing", nullptr, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0xdeadbeef);
        // The error is reset before every call, so each check sees the error from that call.
        EXPECT_FALSE(c.call(win32::Utf8ToWide(c.path), c.attributes)) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    EXPECT_EQ(access((TempPath() + "other").c_str(), F_OK), -1) << "nothing made for a refused descriptor";
    EXPECT_EQ(access(folder.c_str(), F_OK), 0) << "the symbolic link was not followed";

    unlink((folder + "/inside.exe").c_str());
    // Once its file is gone the folder is empty, so removal succeeds.
    EXPECT_TRUE(RemoveDirectoryW(win32::Utf8ToWide(folder).c_str()));
    EXPECT_EQ(access(folder.c_str(), F_OK), -1);
}

// Ensures the layer root exists and removes any pending-operations list, so each test starts with
// no records.
class Pending : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win32::MakeDirectories(win32::LayerRoot()));
        unlink(win32::PendingOperationsPath().c_str());
    }
};

TEST_F(Pending, DelayedDeletionIsRecordedDurablyWithAnAbsolutePath) {
    std::string file = win32::LayerRoot() + "/to-delete.exe";
    std::ofstream(file) << "x";
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(win32::LayerRoot().c_str()), 0);
    // The name is relative to the layer root, which is the current directory here, yet the record
    // must hold the absolute path.
    EXPECT_TRUE(MoveFileExW(L"to-delete.exe", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_EQ(chdir(cwd), 0);

    auto operations = win32::ReadPendingOperations();
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].source, file);
    // A null destination is recorded as an empty string, meaning deletion.
    EXPECT_EQ(operations[0].destination, "");
    // Each record stores the boot id from when it was made, and later runs compare it to decide
    // whether a restart has happened.
    EXPECT_EQ(operations[0].bootId, win32::CurrentBootId());
    EXPECT_EQ(access(file.c_str(), F_OK), 0) << "nothing happens before the restart";

    SetLastError(0xdeadbeef);
    // Delaying until restart is refused when combined with MOVEFILE_COPY_ALLOWED.
    EXPECT_FALSE(MoveFileExW(L"x", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Pending, AfterARestartRecordsAreCarriedOutAndStaleOnesAreHarmless) {
    std::string root = win32::LayerRoot();
    std::string present = root + "/present.exe", gone = root + "/gone.exe", current = root + "/current.exe";
    std::ofstream(present) << "x";
    std::ofstream(current) << "x";
    {
        // Each record written here is a boot id, NUL, the source path, NUL, an empty destination,
        // NUL.
        std::ofstream list(win32::PendingOperationsPath(), std::ios::binary);
        std::string earlier = "earlier-boot";
        for (const std::string& path : {present, gone}) list << earlier << '\0' << path << '\0' << '\0';
        list << win32::CurrentBootId() << '\0' << current << '\0' << '\0';
    }
    // Records from another boot are carried out, a record whose file is already gone causes no
    // error, and the record from the current boot waits.
    win32::RunPendingFileOperations();
    EXPECT_EQ(access(present.c_str(), F_OK), -1) << "deleted after the restart";
    EXPECT_EQ(access(current.c_str(), F_OK), 0) << "requested during this boot: still waiting";
    auto left = win32::ReadPendingOperations();
    // Only the current-boot record is left in the list.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].source, current);
}

TEST_F(Pending, AFolderIsRemovedAfterARestartOnlyWhenItsFilesWentBeforeIt) {
    std::string root = win32::LayerRoot();
    std::string emptied = root + "/emptied", kept = root + "/kept";
    for (const std::string& folder : {emptied, kept}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        std::ofstream(folder + "/package.exe") << "x";
    }
    {
        // The package file's record first, then its folder's; the other folder's file was
        // never registered.
        std::ofstream list(win32::PendingOperationsPath(), std::ios::binary);
        // Records run in list order, so the file is deleted before its folder, while `kept` still
        // holds its unregistered file and stays.
        for (const std::string& path : {emptied + "/package.exe", emptied, kept})
            list << "earlier-boot" << '\0' << path << '\0' << '\0';
    }
    win32::RunPendingFileOperations();
    EXPECT_EQ(access(emptied.c_str(), F_OK), -1) << "the file, then the emptied folder";
    EXPECT_EQ(access((kept + "/package.exe").c_str(), F_OK), 0) << "a folder that is not empty stays";
    // The test removes the kept folder itself, since no pending operation did.
    std::system(("rm -rf '" + kept + "'").c_str());
}

TEST(MoveFile, RenameNowHonoursReplaceExisting) {
    std::string root = win32::LayerRoot();
    // This test has no fixture, so it creates the layer root itself.
    ASSERT_TRUE(win32::MakeDirectories(root));
    std::string a = root + "/a", b = root + "/b";
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    SetLastError(0xdeadbeef);
    // Without MOVEFILE_REPLACE_EXISTING, an existing destination makes the move fail with
    // ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(MoveFileExW(win32::Utf8ToWide(a).c_str(), win32::Utf8ToWide(b).c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileExW(win32::Utf8ToWide(a).c_str(), win32::Utf8ToWide(b).c_str(), MOVEFILE_REPLACE_EXISTING));
    std::ifstream in(b);
    // `b` now holds the content of `a`.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a");
}

}  // namespace
