// RunPackage with the sample package: its exit code decides, it gets exactly "/S".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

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
        EXPECT_EQ(c.success, RunPackage(package)) << "exit code " << c.exitCode;
    }
    EXPECT_EQ("[\"/S\"]\n[\"/S\"]\n[\"/S\"]\n[\"/S\"]\n", ReadAll(log));

    // The wait has no time limit: a package that takes its time is waited for.
    setenv("QUORVANE_SAMPLE_EXIT", "0", 1);
    setenv("QUORVANE_SAMPLE_DELAY_MS", "1500", 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunPackage(package));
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
        EXPECT_FALSE(RunPackage(std::wstring(path.begin(), path.end()))) << "'" << path << "'";
    }
}

}  // namespace
