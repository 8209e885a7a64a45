// The package file: its random name, the download's write and progress callbacks, and
// the check of its digest. Real file layer, real progress record under progressLock.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "context/install_state.h"
#include "context/installer_context.h"
#include "context/progress_bar.h"
#include "install/md5.h"
#include "install/package_check.h"
#include "install/package_download.h"
#include "install/package_path.h"
#include "runtime/elevated_process.h"
#include "runtime/progress_lock.h"

// After the Windows headers: glibc's LOCK_WRITE would otherwise rename a COM constant.
#include <fcntl.h>
#include <sys/file.h>

namespace {

std::string Narrow(const std::wstring& wide) {
    std::string out;
    for (wchar_t c : wide) out += static_cast<char>(c);
    return out;
}

std::wstring Wide(const std::string& narrow) { return std::wstring(narrow.begin(), narrow.end()); }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Scratch(const char* name) {
    const char* root = std::getenv("QUORVANE_ROOT");
    std::string dir = std::string(root ? root : "/tmp") + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// What the layer keeps for the next restart: the path of every pending deletion, in order.
std::vector<std::string> PendingDeletions() {
    const char* root = std::getenv("QUORVANE_ROOT");
    std::ifstream in(std::string(root ? root : "/var/lib/quorvane") + "/PendingFileRenameOperations", std::ios::binary);
    std::vector<std::string> paths;
    std::string boot, source, destination;
    while (std::getline(in, boot, '\0') && std::getline(in, source, '\0') && std::getline(in, destination, '\0')) {
        if (destination.empty()) paths.push_back(source);
    }
    return paths;
}

std::string TempDirectory() {
    WCHAR temp[MAX_PATH] = {0};
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    return Narrow(std::wstring(temp, length));
}

class PackageFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeCriticalSection(&progressLock); }
    void SetUp() override { installer.state = Downloading; }
    void TearDown() override { installer.state = Idle; }
};

// The bar during a download: window [0, 458] of a 510-pixel range, as the worker sets it.
TEST_F(PackageFileTest, ProgressArithmetic) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double done, total;
        int32_t position, percent;
    };
    const Case cases[] = {
        {"nothing yet", 0, 1000, 0, 0},
        {"half", 500, 1000, 229, 44},
        {"all", 1000, 1000, 458, 89},
        {"odd total", 1, 3, 152, 29},
        {"unknown total", 12345, 0, 0, 0},
        {"unknown total, nothing yet", 0, 0, 0, 0},
        {"more than announced", 1500, 1000, 458, 89},
        {"far more than announced", 1e300, 1e-300, 458, 89},
        {"negative total", 10, -100, 0, 0},
        {"negative done", -10, 100, 0, 0},
        {"NaN total", 10, nan, 0, 0},
        {"NaN done", nan, 100, 0, 0},
        {"infinite total", 10, inf, 0, 0},
        {"infinite done", inf, 100, 0, 0},
    };
    ProgressBar& bar = installer.progress;
    bar.rangeMin = 0;
    bar.rangeMax = 510;
    setProgressWindow(&bar, 0.0f, 0.9f);
    ASSERT_EQ(458, int32_t(bar.ceiling));
    for (const Case& c : cases) {
        setProgressPosition(&bar, 300);  // a stale value that every case must replace
        EXPECT_EQ(0, ReportDownloadProgress(&bar, c.total, c.done, 0, 0)) << c.name;
        EXPECT_EQ(c.position, int32_t(bar.position)) << c.name;
        EXPECT_EQ(c.percent, int32_t(bar.percent)) << c.name;
    }
}

// A window that does not start at 0: an unknown total leaves the bar at its floor.
TEST_F(PackageFileTest, UnknownTotalGivesTheFloor) {
    struct Case {
        int32_t floor, ceiling;
        double done, total;
        int32_t expected;
    };
    const Case cases[] = {
        {100, 458, 10, 0, 100},
        {100, 458, 50, 100, 279},
        {100, 458, 200, 100, 458},
        {-50, 50, 1, 4, -25},
        {0, std::numeric_limits<int32_t>::max(), 1, 1, std::numeric_limits<int32_t>::max()},
        {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0, 0,
         std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, DownloadPosition(c.floor, c.ceiling, c.done, c.total))
            << "[" << c.floor << ", " << c.ceiling << "] " << c.done << "/" << c.total;
    }
}

TEST_F(PackageFileTest, CancelStopsBothCallbacks) {
    ProgressBar& bar = installer.progress;
    bar.rangeMax = 510;
    setProgressWindow(&bar, 0.0f, 0.9f);
    setProgressPosition(&bar, 17);
    installer.state = Finished;
    EXPECT_NE(0, ReportDownloadProgress(&bar, 100, 100, 0, 0));
    EXPECT_EQ(17, int32_t(bar.position)) << "a cancelled download moves nothing";

    DownloadTarget target;
    target.path = Wide(Scratch("cancel") + "/package.exe");
    char data[4] = {'M', 'Z', 0, 0};
    EXPECT_NE(sizeof data, WritePackageChunk(data, 1, sizeof data, &target));
    EXPECT_EQ(INVALID_HANDLE_VALUE, target.file);
    EXPECT_FALSE(std::filesystem::exists(Narrow(target.path)));
}

TEST_F(PackageFileTest, ChunksGoToOneFileOpenedOnTheFirst) {
    const std::string path = Scratch("chunks") + "/package.exe";
    DownloadTarget target;
    target.path = Wide(path);
    char first[] = "first-";
    char second[] = "second";
    EXPECT_EQ(6u, WritePackageChunk(first, 1, 6, &target));
    ASSERT_NE(INVALID_HANDLE_VALUE, target.file);
    HANDLE opened = target.file;
    EXPECT_EQ(6u, WritePackageChunk(second, 1, 6, &target));
    EXPECT_EQ(opened, target.file);
    // Opened without sharing: nobody else may open it while it is written.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(target.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(FinishPackageFile(&target));
    EXPECT_EQ(INVALID_HANDLE_VALUE, target.file);
    EXPECT_EQ("first-second", ReadAll(path));

    // Chunks larger than the buffer, and a mix, arrive whole and in order.
    std::remove(path.c_str());
    std::string expected;
    DownloadTarget second_target;
    second_target.path = target.path;
    for (size_t piece : {size_t(7), kPackageWriteBuffer - 3, size_t(16384), kPackageWriteBuffer + 123, size_t(1)}) {
        std::string chunk(piece, static_cast<char>('a' + expected.size() % 26));
        EXPECT_EQ(piece, WritePackageChunk(chunk.data(), 1, piece, &second_target)) << piece;
        expected += chunk;
    }
    EXPECT_TRUE(FinishPackageFile(&second_target));
    EXPECT_TRUE(ReadAll(path) == expected) << "file differs from the chunks";
}

// A file that cannot be opened stops the transfer; a symbolic link planted at the
// package path is never followed, so the file it points to stays untouched.
TEST_F(PackageFileTest, UnopenableOrRedirectedPathStopsTheTransfer) {
    const std::string dir = Scratch("redirect");
    const std::string victim = dir + "/victim.txt";
    std::ofstream(victim) << "precious";
    const std::string link = dir + "/package.exe";
    ASSERT_EQ(0, symlink(victim.c_str(), link.c_str()));
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"symbolic link to another file", link},
        {"directory missing", dir + "/no/such/dir/package.exe"},
        {"empty path", ""},
        {"path is a directory", dir},
    };
    for (const Case& c : cases) {
        DownloadTarget target;
        target.path = Wide(c.path);
        char data[] = "payload";
        EXPECT_NE(7u, WritePackageChunk(data, 1, 7, &target)) << c.name;
        EXPECT_EQ(INVALID_HANDLE_VALUE, target.file) << c.name;
    }
    EXPECT_EQ("precious", ReadAll(victim));
}

// The folder is new, so a file already at the package's path was put there by someone
// else: the transfer stops and the file stays as it was. The file that is made is
// registered for deletion at the next restart, and then its folder (a folder goes only
// once it is empty).
TEST_F(PackageFileTest, TheFirstChunkMakesANewFileRegisteredBeforeItsFolder) {
    const std::string folder = Scratch("first-chunk");
    struct Case {
        const char* name;
        const char* before;  // what the path holds before the first chunk, or null
        bool takes;
    } cases[] = {{"nothing there", nullptr, true}, {"a file already there", "planted", false}};
    for (const Case& c : cases) {
        const std::string path = folder + "/package.exe";
        std::remove(path.c_str());
        if (c.before) std::ofstream(path) << c.before;
        DownloadTarget target;
        target.path = Wide(path);
        target.folder = Wide(folder);
        char data[] = "MZ";
        EXPECT_EQ(c.takes, WritePackageChunk(data, 1, 2, &target) == 2u) << c.name;
        EXPECT_TRUE(FinishPackageFile(&target)) << c.name;
        EXPECT_EQ(c.before ? c.before : "MZ", ReadAll(path)) << c.name;
        if (c.takes) {
            const std::vector<std::string> pending = PendingDeletions();
            ASSERT_GE(pending.size(), 2u) << c.name;
            EXPECT_EQ(path, pending[pending.size() - 2]) << c.name << ": the file, registered";
            EXPECT_EQ(folder, pending.back()) << c.name << ": then its folder";
        }
    }
}

// From the moment it exists the attempt's folder is registered for deletion at restart
// (an installer killed during the update query leaves nothing behind for ever), and held:
// nobody can rename or remove it while the attempt runs.
TEST_F(PackageFileTest, TheFolderIsRegisteredAndHeldFromTheStart) {
    ASSERT_TRUE(MakePackagePath(&installer));
    const std::string folder = Narrow(installer.packageFolder);
    ASSERT_FALSE(PendingDeletions().empty());
    EXPECT_EQ(folder, PendingDeletions().back()) << "registered before any chunk";
    ASSERT_NE(INVALID_HANDLE_VALUE, installer.packageFolderHandle);
    const std::wstring elsewhere = Wide(TempDirectory() + "elsewhere");
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(MoveFileExW(installer.packageFolder.c_str(), elsewhere.c_str(), 0)) << "renamed away";
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    EXPECT_FALSE(RemoveDirectoryW(installer.packageFolder.c_str())) << "removed";

    // The next attempt lets go of this one's folder.
    const HANDLE first = installer.packageFolderHandle;
    ASSERT_TRUE(MakePackagePath(&installer));
    EXPECT_NE(first, installer.packageFolderHandle);
    EXPECT_TRUE(RemoveDirectoryW(Wide(folder).c_str())) << "the first folder is no longer held";
    CloseHandle(installer.packageFolderHandle);
    installer.packageFolderHandle = INVALID_HANDLE_VALUE;
    rmdir(Narrow(installer.packageFolder).c_str());
}

// The hold's check: only a plain directory of this user's with mode 0700 (what the layer
// makes for administrators only) is held; anything else under the name is refused.
TEST_F(PackageFileTest, OnlyTheFolderAsMadeIsHeld) {
    const std::string dir = Scratch("hold");
    const std::string made = dir + "/made";
    ASSERT_TRUE(CreateAdministratorsOnlyFolder(Wide(made).c_str()));
    struct Case {
        const char* name;
        std::function<std::string()> prepare;  // returns the path to hold
        bool held;
    } cases[] = {
        {"the folder as made", [&] { return made; }, true},
        {"another mode", [&] { mkdir((dir + "/open").c_str(), 0755); chmod((dir + "/open").c_str(), 0755); return dir + "/open"; }, false},
        {"a symbolic link to the folder as made", [&] { symlink(made.c_str(), (dir + "/link").c_str()); return dir + "/link"; }, false},
        {"a file", [&] { std::ofstream(dir + "/file") << "x"; chmod((dir + "/file").c_str(), 0700); return dir + "/file"; }, false},
        {"nothing", [&] { return dir + "/absent"; }, false},
    };
    for (const Case& c : cases) {
        const std::string path = c.prepare();
        HANDLE held = HoldAdministratorsOnlyFolder(Wide(path).c_str());
        EXPECT_EQ(c.held, held != INVALID_HANDLE_VALUE) << c.name;
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "another owner needs root to give the folder away";
    }
    const std::string theirs = dir + "/theirs";
    ASSERT_TRUE(CreateAdministratorsOnlyFolder(Wide(theirs).c_str()));
    ASSERT_EQ(0, chown(theirs.c_str(), 65534, 65534));
    EXPECT_EQ(INVALID_HANDLE_VALUE, HoldAdministratorsOnlyFolder(Wide(theirs).c_str())) << "another owner";
}

// The same user's other programs may rename the new folder away and put another in its
// place before the installer holds it. MakePackagePath is stopped right after it made the
// folder (the restart registration waits for the layer's lock on the pending list, which
// this test holds), the folder is swapped, and the attempt must fail with the paths as
// they were.
TEST_F(PackageFileTest, AFolderSwappedBeforeTheHoldFailsTheAttempt) {
    const std::string temp = TempDirectory();
    const char* root = std::getenv("QUORVANE_ROOT");
    const std::string list = std::string(root ? root : "/var/lib/quorvane") + "/PendingFileRenameOperations";
    struct Case {
        const char* name;
        std::function<void(const std::string&)> swap;
    } cases[] = {
        {"a folder of another mode", [](const std::string& f) { mkdir(f.c_str(), 0700); chmod(f.c_str(), 0777); }},
        {"a symbolic link to a folder of ours",
         [&](const std::string& f) { mkdir((temp + "decoy").c_str(), 0700); symlink((temp + "decoy").c_str(), f.c_str()); }},
        {"a folder of another owner",
         [](const std::string& f) { mkdir(f.c_str(), 0700); if (chown(f.c_str(), 65534, 65534) != 0) chmod(f.c_str(), 0750); }},
    };
    for (const Case& c : cases) {
        int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, temp.c_str(), IN_CREATE | IN_ONLYDIR), 0);
        const int lock = open(list.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(0, flock(lock, LOCK_EX));
        installer.packagePath = L"previous";
        installer.packageFolder = L"previous folder";
        bool made = true;
        std::thread attempt([&] { made = MakePackagePath(&installer); });
        // The first folder created in the temporary folder is the attempt's.
        alignas(inotify_event) char buffer[4096];
        std::string name;
        while (name.empty()) {
            const ssize_t got = read(watch, buffer, sizeof buffer);
            ASSERT_GT(got, 0);
            const auto* event = reinterpret_cast<const inotify_event*>(buffer);
            if (event->len) name = event->name;
        }
        const std::string folder = temp + name;
        ASSERT_EQ(0, rename(folder.c_str(), (temp + "renamed-away").c_str())) << c.name;
        c.swap(folder);
        flock(lock, LOCK_UN);
        close(lock);
        attempt.join();
        close(watch);
        EXPECT_FALSE(made) << c.name;
        EXPECT_EQ(L"previous", installer.packagePath) << c.name;
        EXPECT_EQ(L"previous folder", installer.packageFolder) << c.name;
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(temp + "renamed-away");
        std::filesystem::remove_all(temp + "decoy");
    }
}

// A temporary folder with no room for another folder: the attempt fails, paths unchanged.
TEST_F(PackageFileTest, AFolderThatCannotBeMadeFailsTheAttempt) {
    if (geteuid() != 0) GTEST_SKIP() << "a full temporary folder is a small tmpfs, which needs root to mount";
    const std::string dir = Scratch("no-room");
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,nr_inodes=2,mode=1777") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", dir.c_str(), 1);
    installer.packagePath = L"previous";
    installer.packageFolder = L"previous folder";
    const bool made = MakePackagePath(&installer);
    const std::string temp = TempDirectory();
    if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
    umount2(dir.c_str(), MNT_DETACH);
    ASSERT_EQ(dir + "/", temp.substr(0, dir.size() + 1)) << "the private temporary folder itself fitted";
    EXPECT_FALSE(made);
    EXPECT_EQ(L"previous", installer.packagePath);
    EXPECT_EQ(L"previous folder", installer.packageFolder);
}

TEST_F(PackageFileTest, EachAttemptGetsAFreshPrivateFolderInTheTempDirectory) {
    WCHAR temp[MAX_PATH] = {0};
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    ASSERT_GT(length, 0u);
    const std::string tempDir = Narrow(std::wstring(temp, length));

    installer.packagePath = L"previous";
    ASSERT_TRUE(MakePackagePath(&installer));
    const std::string folder = Narrow(installer.packageFolder);
    const std::string path = Narrow(installer.packagePath);
    ASSERT_EQ(tempDir, folder.substr(0, tempDir.size()));
    const std::string folderName = folder.substr(tempDir.size());
    EXPECT_TRUE(folderName.size() == 12 && std::all_of(folderName.begin(), folderName.end(), [](char c) {
                    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
                })) << folderName;
    struct stat info;
    ASSERT_EQ(0, lstat(folder.c_str(), &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(0700u, info.st_mode & 07777) << "only the (administrator) user may use it";
    ASSERT_EQ(folder + "/", path.substr(0, folder.size() + 1));
    const std::string name = path.substr(folder.size() + 1);
    // 24 of the 61 letters and digits [0-9A-Za-y], then ".exe".
    const bool shaped = name.size() == 28 && name.substr(24) == ".exe" &&
                        std::all_of(name.begin(), name.begin() + 24, [](char c) {
                            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'y');
                        });
    EXPECT_TRUE(shaped) << name;

    // The next attempt: another folder; the file name is the draw seeded with the time in
    // whole seconds at the call.
    const time_t before = time(nullptr);
    ASSERT_TRUE(MakePackagePath(&installer));
    const time_t after = time(nullptr);
    EXPECT_NE(folder, Narrow(installer.packageFolder));
    const std::string again = Narrow(installer.packagePath).substr(installer.packageFolder.size() + 1, 24);
    char atBefore[kPackageNameLength + 1] = {0}, atAfter[kPackageNameLength + 1] = {0};
    DrawPackageName(static_cast<unsigned>(before), atBefore);
    DrawPackageName(static_cast<unsigned>(after), atAfter);
    EXPECT_TRUE(again == atBefore || again == atAfter) << again;
    rmdir(folder.c_str());
    rmdir(Narrow(installer.packageFolder).c_str());
}

// Names drawn from many seeds (MakePackagePath reseeds from the clock, so the seeds are
// given here): all different, and together they use exactly the 61 allowed characters,
// every one of them and never 'z' or punctuation from the drawn range.
TEST(PackageName, DrawsFromExactlyTheSixtyOneCharacters) {
    const std::string allowed = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxy";
    std::set<std::string> names;
    std::set<char> used;
    for (unsigned seed = 1; seed <= 200; ++seed) {  // glibc takes seed 0 as 1
        char name[kPackageNameLength + 1] = {0};
        DrawPackageName(seed, name);
        ASSERT_EQ(size_t(kPackageNameLength), std::strlen(name)) << "seed " << seed;
        names.insert(name);
        used.insert(name, name + kPackageNameLength);
    }
    EXPECT_EQ(200u, names.size()) << "every seed gives another name";
    EXPECT_EQ(std::set<char>(allowed.begin(), allowed.end()), used);
}

TEST_F(PackageFileTest, TooLongTempDirectoryFailsAndLeavesThePaths) {
    std::string dir = Scratch("long");
    while (dir.size() < 300) dir += "/" + std::string(40, 'd');
    std::filesystem::create_directories(dir);
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", dir.c_str(), 1);
    installer.packagePath = L"previous";
    installer.packageFolder = L"previous folder";
    EXPECT_FALSE(MakePackagePath(&installer));
    EXPECT_EQ(L"previous", installer.packagePath);
    EXPECT_EQ(L"previous folder", installer.packageFolder);
    if (old) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

TEST_F(PackageFileTest, VerifyPackageComparesDigests) {
    const std::string dir = Scratch("verify");
    const std::string path = dir + "/abc.exe";
    std::ofstream(path, std::ios::binary) << "abc";
    const std::string digest = "900150983cd24fb0d6963f7d28e17f72";
    struct Case {
        const char* name;
        std::string path;
        std::string expected;
        bool match;
    };
    const Case cases[] = {
        {"lower case", path, digest, true},
        {"upper case", path, "900150983CD24FB0D6963F7D28E17F72", true},
        {"mixed case", path, "900150983Cd24fB0D6963F7D28E17F72", true},
        {"31 characters", path, digest.substr(0, 31), false},
        {"33 characters", path, digest + "0", false},
        {"trailing space", path, digest + " ", false},
        {"leading space", path, " " + digest.substr(0, 31), false},
        {"empty", path, "", false},
        {"another digest", path, "d41d8cd98f00b204e9800998ecf8427e", false},
        {"missing file", dir + "/missing.exe", digest, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.match, VerifyPackage(Wide(c.path), c.expected)) << c.name;
}

// Files larger than the read block, checked against OpenSSL's MD5.
TEST_F(PackageFileTest, VerifyPackageOnLargeFiles) {
    const std::string dir = Scratch("verify-large");
    std::mt19937 random(5);
    for (size_t size : {size_t(65535), size_t(65536), size_t(65537), size_t(3 << 20) + 11}) {
        std::string data(size, '\0');
        for (char& b : data) b = static_cast<char>(random());
        const std::string path = dir + "/p.exe";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        ASSERT_EQ(1, EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr));
        EXPECT_TRUE(VerifyPackage(Wide(path), Md5Hex(digest))) << size;
    }
}

}  // namespace
