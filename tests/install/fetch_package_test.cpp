// FetchPackage end to end: real libcurl against the project's update server (through
// http_proxy, as in production), the real file layer, the real progress record.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "context/install_state.h"
#include "context/installer_context.h"
#include "context/progress_bar.h"
#include "install/fetch_package.h"
#include "install/package_download.h"
#include "install/package_path.h"
#include "runtime/progress_lock.h"
#include "update_server_fixture.h"

namespace {

std::string Narrow(const std::wstring& wide) {
    std::string out;
    for (wchar_t c : wide) out += static_cast<char>(c);
    return out;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// FetchPackage with the checked package released at once, as tests of the fetch alone need.
bool Fetch() {
    HANDLE checked = INVALID_HANDLE_VALUE;
    const bool fetched = FetchPackage(&checked);
    EXPECT_EQ(fetched, checked != INVALID_HANDLE_VALUE) << "a handle is kept exactly when the fetch succeeded";
    if (checked != INVALID_HANDLE_VALUE) CloseHandle(checked);
    return fetched;
}

class FetchPackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeCriticalSection(&progressLock); }

    void SetUp() override {
        scratch_ = std::string(std::getenv("QUORVANE_ROOT") ? std::getenv("QUORVANE_ROOT") : "/tmp") + "/fetch";
        std::filesystem::create_directories(scratch_ + "/tmp");
        // A temporary directory of this test's own, apart from other programs of the user.
        setenv("TMPDIR", (scratch_ + "/tmp").c_str(), 1);
        log_ = scratch_ + "/requests.log";
        std::remove(log_.c_str());
        // The worker's state at the start of a fetch: a fresh path, state 1, the
        // download window [0, 458] of a 510-pixel bar.
        installer.progress.rangeMin = 0;
        installer.progress.rangeMax = 510;
        installer.progress.ceiling = 0;
        installer.progress.floor = 0;
        setProgressPosition(&installer.progress, 0);
        installer.packagePath.clear();
        MakePackagePath(&installer);
        ASSERT_FALSE(installer.packagePath.empty());
        path_ = Narrow(installer.packagePath);
        std::remove(path_.c_str());
        installer.state = Downloading;
        setProgressWindow(&installer.progress, 0.0f, 0.9f);
        ASSERT_EQ(458, int32_t(installer.progress.ceiling));
    }

    void TearDown() override {
        server_.Stop();
        std::remove(path_.c_str());
        installer.state = Idle;
    }

    void StartServer(const std::vector<std::string>& switches) { ASSERT_TRUE(server_.Start(log_, switches)); }

    // FetchPackage on its own thread, with a finite wait that fails instead of hanging.
    bool FetchWithin(std::chrono::seconds limit, bool* finished) {
        std::packaged_task<bool()> task(Fetch);
        std::future<bool> result = task.get_future();
        std::thread worker(std::move(task));
        *finished = result.wait_for(limit) == std::future_status::ready;
        if (!*finished) {
            // Unblock it so that the test fails instead of hanging.
            installer.state = Finished;
            server_.Stop();
        }
        worker.join();
        return result.get();
    }

    UpdateServerProcess server_;
    std::string scratch_, log_, path_;
};

TEST_F(FetchPackageTest, DownloadsChecksAndSendsTheFixedQuery) {
    StartServer({});
    HANDLE checked = INVALID_HANDLE_VALUE;
    EXPECT_TRUE(FetchPackage(&checked));
    ASSERT_NE(INVALID_HANDLE_VALUE, checked);
    // The checked package is held: others may read it, but not write, rename or delete it.
    HANDLE reader = CreateFileW(installer.packagePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, reader);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(installer.packagePath.c_str(), GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), GetLastError());
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteFileW(installer.packagePath.c_str()));
    EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), GetLastError());
    const std::wstring elsewhere = installer.packagePath + L".moved";
    EXPECT_FALSE(MoveFileExW(installer.packagePath.c_str(), elsewhere.c_str(), 0));
    CloseHandle(checked);
    EXPECT_EQ(Checking, int32_t(installer.state));
    EXPECT_EQ(ReadAll(QUORVANE_SAMPLE_PACKAGE), ReadAll(path_));
    // The download reached the top of its window; state 2 then opened the full bar.
    EXPECT_EQ(458, int32_t(installer.progress.position));
    EXPECT_EQ(510, int32_t(installer.progress.ceiling));
    EXPECT_EQ(0, int32_t(installer.progress.floor));

    const std::vector<std::string> blocks = server_.RequestBlocks();
    ASSERT_EQ(2u, blocks.size());
    EXPECT_EQ("GET http://update.tavlohot.example/upgrade.php?ver=1.0.1.00000&key=quebrint&type=5&uid= HTTP/1.1",
              blocks[0].substr(0, blocks[0].find('\n')));
    EXPECT_EQ("GET http://update.tavlohot.example/packages/TavloHotSetup.exe HTTP/1.1",
              blocks[1].substr(0, blocks[1].find('\n')));
    for (const std::string& block : blocks) {
        EXPECT_EQ(std::string::npos, block.find("User-Agent")) << block;
        EXPECT_EQ(std::string::npos, block.find("Range")) << block;
    }
}

// Faults of the network and of the server, each with what must be left behind.
TEST_F(FetchPackageTest, FaultsOfTheServer) {
    const std::string sample = ReadAll(QUORVANE_SAMPLE_PACKAGE);
    ASSERT_GT(sample.size(), 4096u);
    const std::string rawReply = scratch_ + "/raw-reply.xml";
    const std::string fileUrlReply = scratch_ + "/file-url-reply.xml";
    {
        // Path before MD5, an upper-case digest, surrounding white space.
        std::ofstream out(rawReply);
        out << "<?xml version=\"1.0\"?>\n<root><Product><NewVer>\n  <Path>\n http://update.tavlohot.example"
               "/packages/TavloHotSetup.exe </Path>\n  <MD5> "
            << "__DIGEST__" << " </MD5></NewVer></Product></root>";
    }
    {
        // Put the real digest, in upper case, in place of the marker.
        std::string text = ReadAll(rawReply);
        std::string digest;
        FILE* pipe = popen(("md5sum '" + std::string(QUORVANE_SAMPLE_PACKAGE) + "'").c_str(), "r");
        char buffer[64] = {0};
        if (pipe && fgets(buffer, 33, pipe)) digest = buffer;
        if (pipe) pclose(pipe);
        for (char& c : digest) c = static_cast<char>(toupper(c));
        ASSERT_EQ(32u, digest.size());
        text.replace(text.find("__DIGEST__"), 10, digest);
        std::ofstream(rawReply) << text;
        // The same digest, but the package named by a local file URL.
        std::ofstream(fileUrlReply) << "<root><Product><NewVer><MD5>" << digest << "</MD5><Path>file://"
                                    << QUORVANE_SAMPLE_PACKAGE << "</Path></NewVer></Product></root>";
    }

    struct Case {
        const char* name;
        std::vector<std::string> switches;
        bool fetched;
        int32_t state;           // after the fetch
        long fileSize;           // -1: no file
        int requests;            // requests the server saw
        int32_t position;        // bar position after the fetch; -1: any
    };
    const long full = long(sample.size());
    const Case cases[] = {
        {"query answered 404", {"--reply-status", "404"}, false, Downloading, -1, 1, 0},
        {"query answered 500", {"--reply-status", "500"}, false, Downloading, -1, 1, 0},
        {"raw reply: path first, upper-case digest", {"--raw-reply", rawReply}, true, Checking, full, 2, 458},
        {"package URL of another scheme is not fetched", {"--raw-reply", fileUrlReply}, false, Downloading, -1, 1, 0},
        {"raw reply that is not xml", {"--raw-reply", QUORVANE_SAMPLE_PACKAGE}, false, Downloading, -1, 1, 0},
        {"query without content length", {"--fault-on", "query", "--no-content-length"}, true, Checking, full, 2,
         458},
        {"package without content length: bar stays at floor", {"--no-content-length"}, true, Checking, full, 2, 0},
        {"package dropped after 3000 bytes", {"--drop-after", "3000"}, false, Downloading, 3000, 2, -1},
        {"query dropped after 20 bytes", {"--fault-on", "query", "--drop-after", "20"}, false, Downloading, -1, 1, 0},
        {"wrong digest", {"--wrong-digest"}, false, Checking, full, 2, 458},
        {"package answered 404: error page fails the check", {"--package-status", "404"}, false, Checking, -2, 2,
         458},
        {"rate limited to a 3-second download", {"--rate", std::to_string(full / 3)}, true, Checking, full, 2, 458},
        {"digest one digit short", {"--digest-length", "short"}, false, Checking, full, 2, 458},
        {"digest one digit long", {"--digest-length", "long"}, false, Checking, full, 2, 458},
        {"reply over the ceiling", {"--reply-filler", "100000"}, false, Downloading, -1, 1, 0},
        {"reply that never ends", {"--endless-reply"}, false, Downloading, -1, 1, 0},
        {"reply nested 40000 deep", {"--reply-nesting", "40000"}, false, Downloading, -1, 1, 0},
        {"reply with filler below the ceiling", {"--reply-filler", "60000"}, true, Checking, full, 2, 458},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::atomic<bool> sawMiddle{false};
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            while (!done) {
                EnterCriticalSection(&progressLock);
                const int32_t p = installer.progress.position;
                LeaveCriticalSection(&progressLock);
                if (p > 0 && p < 458) sawMiddle = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        server_.Start(log_, c.switches);
        bool finished = false;
        const bool fetched = FetchWithin(std::chrono::seconds(60), &finished);
        done = true;
        watcher.join();
        EXPECT_TRUE(finished);
        EXPECT_EQ(c.fetched, fetched);
        EXPECT_EQ(c.state, int32_t(installer.state));
        if (c.fileSize == -1) {
            EXPECT_FALSE(Exists(path_));
        } else if (c.fileSize == -2) {
            EXPECT_NE(std::string::npos, ReadAll(path_).find("404")) << "the error page is the file's content";
        } else {
            EXPECT_EQ(c.fileSize, long(ReadAll(path_).size()));
        }
        EXPECT_EQ(size_t(c.requests), server_.RequestLines().size());
        if (c.position >= 0) {
            EXPECT_EQ(c.position, int32_t(installer.progress.position));
        }
        if (std::string(c.name).find("rate limited") == 0) {
            EXPECT_TRUE(sawMiddle) << "the bar moved during the download";
        }
    }
}

// A cancel (state 6) stops a transfer that waits for a stalled server, in the query and
// in the download alike; nothing is checked afterwards.
TEST_F(FetchPackageTest, CancelStopsAStalledTransfer) {
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        bool fileExpected;
    };
    const Case cases[] = {
        {"stalled query", {"--fault-on", "query", "--stall-after", "10"}, false},
        {"stalled download", {"--stall-after", "5000"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        server_.Start(log_, c.switches);
        const std::string path = path_;
        const bool waitForFile = c.fileExpected;
        std::thread canceller([path, waitForFile] {
            // Cancel once the transfer hangs: for the download, once its first bytes are on disk.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (waitForFile && !Exists(path) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            installer.state = Finished;
        });
        bool finished = false;
        // Without the cancel the transfer would wait for ever: no time limit is set.
        const bool fetched = FetchWithin(std::chrono::seconds(30), &finished);
        canceller.join();
        EXPECT_TRUE(finished) << "the transfer did not stop after the cancel";
        EXPECT_FALSE(fetched);
        EXPECT_EQ(Finished, int32_t(installer.state));
        EXPECT_EQ(c.fileExpected, Exists(path_));
    }
}

TEST_F(FetchPackageTest, EmptyPackageCreatesNoFileAndFails) {
    const std::string empty = scratch_ + "/empty.exe";
    std::ofstream(empty).close();
    ASSERT_TRUE(server_.Start(log_, {}, empty));
    EXPECT_FALSE(Fetch());
    EXPECT_EQ(Checking, int32_t(installer.state));
    EXPECT_FALSE(Exists(path_));
}

// The disk fills up as the last buffered bytes are written: the download fails, and no
// check runs on a file it could not finish (the state stays 1). A file size limit on this
// process stands for the full disk (the server, started before, is not limited).
TEST_F(FetchPackageTest, ADiskFullAtTheLastWriteFailsTheDownload) {
    ASSERT_LT(ReadAll(QUORVANE_SAMPLE_PACKAGE).size(), kPackageWriteBuffer) << "the package must wait for the last write";
    StartServer({});
    struct rlimit saved = {};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    struct rlimit full = saved;
    full.rlim_cur = 1024;
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &full));
    const bool fetched = Fetch();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(fetched);
    EXPECT_EQ(Downloading, int32_t(installer.state)) << "the check ran on a package the download could not write";
}

TEST_F(FetchPackageTest, NoServerFailsWithoutAFile) {
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    EXPECT_FALSE(Fetch());
    EXPECT_EQ(Downloading, int32_t(installer.state));
    EXPECT_FALSE(Exists(path_));
}

}  // namespace
