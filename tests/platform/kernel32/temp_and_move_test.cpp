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

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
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

std::string TempPath() {
    WCHAR buffer[MAX_PATH + 1] = {};
    DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    EXPECT_GT(length, 0u);
    EXPECT_EQ(length, static_cast<DWORD>(lstrlenW(buffer)));
    return win32::WideToUtf8(buffer);
}

TEST_F(TempDir, IsPrivateToTheUserWithTrailingSeparator) {
    std::string path = TempPath();
    EXPECT_EQ(path, base_ + "/quorvane-" + std::to_string(geteuid()) + "/");
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());

    // A directory left too open is narrowed again.
    chmod(path.c_str(), 0777);
    EXPECT_EQ(TempPath(), path);
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(TempDir, ASymbolicLinkInItsPlaceIsNotUsed) {
    std::string elsewhere = base_ + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
    std::string preferred = base_ + "/quorvane-" + std::to_string(geteuid());
    ASSERT_EQ(symlink(elsewhere.c_str(), preferred.c_str()), 0);
    std::string path = TempPath();
    EXPECT_NE(path, preferred + "/");
    EXPECT_EQ(path.rfind(preferred + "-", 0), 0u) << path;
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(TempPath(), path) << "the replacement is kept for the process";
}

TEST_F(TempDir, BufferTooSmallReturnsTheSizeNeededAndLeavesTheBuffer) {
    std::string path = TempPath();
    DWORD needed = static_cast<DWORD>(path.size() + 1);
    EXPECT_EQ(GetTempPathW(0, nullptr), needed);
    WCHAR small[8];
    for (WCHAR& c : small) c = L'#';
    EXPECT_EQ(GetTempPathW(8, small), needed);
    EXPECT_EQ(small[0], L'#');
    std::wstring exact(needed, L'#');
    EXPECT_EQ(GetTempPathW(needed, exact.data()), needed - 1) << "a buffer of exactly the size fits";
    EXPECT_EQ(exact[needed - 1], L'\0');
}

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
    EXPECT_TRUE(MoveFileExW(L"to-delete.exe", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_EQ(chdir(cwd), 0);

    auto operations = win32::ReadPendingOperations();
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].source, file);
    EXPECT_EQ(operations[0].destination, "");
    EXPECT_EQ(operations[0].bootId, win32::CurrentBootId());
    EXPECT_EQ(access(file.c_str(), F_OK), 0) << "nothing happens before the restart";

    SetLastError(0xdeadbeef);
    EXPECT_FALSE(MoveFileExW(L"x", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Pending, AfterARestartRecordsAreCarriedOutAndStaleOnesAreHarmless) {
    std::string root = win32::LayerRoot();
    std::string present = root + "/present.exe", gone = root + "/gone.exe", current = root + "/current.exe";
    std::ofstream(present) << "x";
    std::ofstream(current) << "x";
    {
        std::ofstream list(win32::PendingOperationsPath(), std::ios::binary);
        std::string earlier = "earlier-boot";
        for (const std::string& path : {present, gone}) list << earlier << '\0' << path << '\0' << '\0';
        list << win32::CurrentBootId() << '\0' << current << '\0' << '\0';
    }
    win32::RunPendingFileOperations();
    EXPECT_EQ(access(present.c_str(), F_OK), -1) << "deleted after the restart";
    EXPECT_EQ(access(current.c_str(), F_OK), 0) << "requested during this boot: still waiting";
    auto left = win32::ReadPendingOperations();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].source, current);
}

TEST(MoveFile, RenameNowHonoursReplaceExisting) {
    std::string root = win32::LayerRoot();
    ASSERT_TRUE(win32::MakeDirectories(root));
    std::string a = root + "/a", b = root + "/b";
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(MoveFileExW(win32::Utf8ToWide(a).c_str(), win32::Utf8ToWide(b).c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileExW(win32::Utf8ToWide(a).c_str(), win32::Utf8ToWide(b).c_str(), MOVEFILE_REPLACE_EXISTING));
    std::ifstream in(b);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a");
}

}  // namespace
