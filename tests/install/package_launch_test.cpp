// RunPackage with the sample package: its exit code decides, it gets exactly "/S".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

#include "install/package_launch.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RunPackage, ExitCodeDecidesAndTheOnlyArgumentIsSilent) {
    const char* root = std::getenv("QUORVANE_ROOT");
    const std::string dir = std::string(root ? root : "/tmp") + "/launch";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string log = dir + "/arguments.log";
    setenv("QUORVANE_SAMPLE_LOG", log.c_str(), 1);
    const std::string sample = QUORVANE_SAMPLE_PACKAGE;
    const std::wstring package(sample.begin(), sample.end());

    struct Case {
        const char* exitCode;
        bool success;
    };
    const Case cases[] = {{"0", true}, {"1", false}, {"2", false}, {"255", false}};
    for (const Case& c : cases) {
        setenv("QUORVANE_SAMPLE_EXIT", c.exitCode, 1);
        EXPECT_EQ(c.success, RunPackage(package, L"")) << "exit code " << c.exitCode;
    }
    EXPECT_EQ("[\"/S\"]\n[\"/S\"]\n[\"/S\"]\n[\"/S\"]\n", ReadAll(log));

    // The wait has no time limit: a package that takes its time is waited for.
    setenv("QUORVANE_SAMPLE_EXIT", "0", 1);
    setenv("QUORVANE_SAMPLE_DELAY_MS", "1500", 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunPackage(package, L""));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
    unsetenv("QUORVANE_SAMPLE_DELAY_MS");
}

TEST(RunPackage, PackageThatCannotStartFails) {
    const char* root = std::getenv("QUORVANE_ROOT");
    const std::string dir = std::string(root ? root : "/tmp") + "/launch-bad";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string notProgram = dir + "/text.exe";
    std::ofstream(notProgram) << "not a program";
    for (const std::string& path : {dir + "/missing.exe", notProgram, dir, std::string()}) {
        EXPECT_FALSE(RunPackage(std::wstring(path.begin(), path.end()), std::wstring(dir.begin(), dir.end())))
            << "'" << path << "'";
    }
}

// The checked package's handle is handed over and closed once the launch has started or
// failed: afterwards the file can be deleted and the handle is no longer open.
TEST(RunPackage, ClosesTheHeldPackageHandle) {
    const char* root = std::getenv("QUORVANE_ROOT");
    const std::string dir = std::string(root ? root : "/tmp") + "/launch-held";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    setenv("QUORVANE_SAMPLE_LOG", (dir + "/arguments.log").c_str(), 1);
    setenv("QUORVANE_SAMPLE_EXIT", "0", 1);
    const std::string runs = dir + "/package.exe";
    std::filesystem::copy_file(QUORVANE_SAMPLE_PACKAGE, runs);
    const std::string text = dir + "/text.exe";
    std::ofstream(text) << "not a program";
    struct Case {
        const char* name;
        std::string path;
        bool success;
    } cases[] = {{"a package that runs", runs, true}, {"a package that cannot start", text, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path(c.path.begin(), c.path.end());
        HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        ASSERT_FALSE(DeleteFileW(path.c_str())) << "the held file can be deleted";
        EXPECT_EQ(c.success, RunPackage(path, L"", held));
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(CloseHandle(held)) << "the handle is still open";
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
        EXPECT_TRUE(DeleteFileW(path.c_str())) << "error " << GetLastError();
    }
}

// The package runs from its own folder: started there, and it is the checked file that
// runs, held until the launch: one renamed over it after the check never runs.
TEST(RunPackage, RunsTheHeldPackageInItsOwnFolder) {
    const char* root = std::getenv("QUORVANE_ROOT");
    const std::string dir = std::string(root ? root : "/tmp") + "/launch-folder";
    std::filesystem::remove_all(dir);
    const std::string folder = dir + "/attempt";
    std::filesystem::create_directories(folder);
    const std::string package = folder + "/package.exe";
    const std::string started = dir + "/started-in";
    const std::string replacementRan = dir + "/replacement-ran";
    std::ofstream(package) << "#!/bin/sh\npwd > '" << started << "'\n";
    chmod(package.c_str(), 0755);
    const std::wstring path(package.begin(), package.end());
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    // What another program may do behind the layer's back between the check and the launch
    // (file times come from a coarse clock: let it move on first).
    usleep(30 * 1000);
    const std::string other = dir + "/other.exe";
    std::ofstream(other) << "#!/bin/sh\ntouch '" << replacementRan << "'\n";
    chmod(other.c_str(), 0755);
    ASSERT_EQ(0, rename(other.c_str(), package.c_str()));

    EXPECT_FALSE(RunPackage(path, std::wstring(folder.begin(), folder.end()), held)) << "the replacement is refused";
    EXPECT_FALSE(std::filesystem::exists(replacementRan)) << "the replacement ran";

    std::ofstream(package) << "#!/bin/sh\npwd > '" << started << "'\n";
    held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    ASSERT_EQ(0, chdir(dir.c_str()));  // the installer's own working directory
    EXPECT_TRUE(RunPackage(path, std::wstring(folder.begin(), folder.end()), held));
    EXPECT_EQ(folder + "\n", ReadAll(started)) << "the package starts in its own folder";
}

}  // namespace
