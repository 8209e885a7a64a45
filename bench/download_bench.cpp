// Download plus check of a large package through the installer's own FetchPackage
// (update query, download on the same handle, MD5 check), against `curl -o` followed by
// `md5sum` on the same package from the same local update server. Rounds alternate
// between the two so that both see the same machine load; the best round of each
// counts. Then the peak resident memory of a process that fetches a 1 GiB package.
//
//   bench_download [--size-mib 256] [--rounds 3] [--memory-mib 1024]
//
// Big files live in /tmp and are deleted at the end.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "context/install_state.h"
#include "context/installer_context.h"
#include "context/progress_bar.h"
#include "install/fetch_package.h"
#include "install/package_path.h"
#include "runtime/progress_lock.h"
#include "tests/install/update_server_fixture.h"

namespace {

bool MakePackage(const std::string& path, size_t mib) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::mt19937_64 random(42);
    std::vector<uint64_t> block(1 << 17);  // 1 MiB
    for (size_t i = 0; i < mib; ++i) {
        for (auto& w : block) w = random();
        if (std::fwrite(block.data(), 8, block.size(), f) != block.size()) {
            std::fclose(f);
            return false;
        }
    }
    return std::fclose(f) == 0;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One FetchPackage as the worker runs it; returns seconds, or a negative value on failure.
double OwnFetch() {
    installer.progress.rangeMax = 510;
    setProgressPosition(&installer.progress, 0);
    MakePackagePath(&installer);
    installer.state = Downloading;
    setProgressWindow(&installer.progress, 0.0f, 0.9f);
    const auto start = std::chrono::steady_clock::now();
    HANDLE checked = INVALID_HANDLE_VALUE;
    const bool ok = FetchPackage(&checked);
    const double seconds = Seconds(start);
    if (checked != INVALID_HANDLE_VALUE) CloseHandle(checked);
    std::remove(std::string(installer.packagePath.begin(), installer.packagePath.end()).c_str());
    if (!ok) std::printf("FetchPackage failed in state %d\n", int(installer.state));
    return ok ? seconds : -1;
}

double CurlThenMd5sum(const std::string& expectedDigest) {
    const std::string target = "/tmp/bench-download-curl.bin";
    const std::string command = "curl -s -o " + target +
                                " 'http://update.tavlohot.example/packages/TavloHotSetup.exe' && md5sum " + target +
                                " > /tmp/bench-download-curl.md5";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = Seconds(start);
    std::string digest;
    if (FILE* f = std::fopen("/tmp/bench-download-curl.md5", "r")) {
        char buffer[40] = {0};
        if (std::fgets(buffer, 33, f)) digest = buffer;
        std::fclose(f);
    }
    std::remove(target.c_str());
    std::remove("/tmp/bench-download-curl.md5");
    return (status == 0 && digest == expectedDigest) ? seconds : -1;
}

std::string Md5sumOf(const std::string& path) {
    std::string digest;
    if (FILE* p = popen(("md5sum " + path).c_str(), "r")) {
        char buffer[40] = {0};
        if (std::fgets(buffer, 33, p)) digest = buffer;
        pclose(p);
    }
    return digest;
}

}  // namespace

int main(int argc, char** argv) {
    size_t sizeMib = 256, memoryMib = 1024;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--size-mib")) sizeMib = std::strtoul(argv[i + 1], nullptr, 10);
        if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--memory-mib")) memoryMib = std::strtoul(argv[i + 1], nullptr, 10);
    }
    InitializeCriticalSection(&progressLock);
    // A temporary directory of the benchmark's own, apart from other programs of the user.
    char tempDir[] = "/tmp/bench-download-XXXXXX";
    if (!mkdtemp(tempDir)) return 1;
    setenv("TMPDIR", tempDir, 1);

    const std::string package = "/tmp/bench-download-package.bin";
    if (!MakePackage(package, sizeMib)) {
        std::fprintf(stderr, "cannot write %s\n", package.c_str());
        return 1;
    }
    const std::string digest = Md5sumOf(package);
    const std::string requestLog = std::string(tempDir) + "/requests.log";
    UpdateServerProcess server;
    if (!server.Start(requestLog, {}, package)) {
        std::fprintf(stderr, "the update server did not start\n");
        return 1;
    }
    double ownBest = 1e30, curlBest = 1e30;
    bool failed = false;
    for (int r = 0; r < rounds; ++r) {
        const double own = OwnFetch();
        const double theirs = CurlThenMd5sum(digest);
        std::printf("round %d: FetchPackage %.3f s, curl -o + md5sum %.3f s\n", r + 1, own, theirs);
        if (own < 0 || theirs < 0) failed = true;
        if (own > 0 && own < ownBest) ownBest = own;
        if (theirs > 0 && theirs < curlBest) curlBest = theirs;
    }
    const double mib = double(sizeMib);
    std::printf("download + check of %zu MiB: FetchPackage %.0f MiB/s, curl -o + md5sum %.0f MiB/s, ratio %.3f\n",
                sizeMib, mib / ownBest, mib / curlBest, curlBest / ownBest);
    server.Stop();
    std::remove(package.c_str());

    // Peak resident memory of a child process that fetches a 1 GiB package.
    if (memoryMib > 0) {
        if (!MakePackage(package, memoryMib)) return 1;
        if (!server.Start(requestLog, {}, package)) return 1;
        const pid_t child = fork();
        if (child == 0) _exit(OwnFetch() > 0 ? 0 : 1);
        int status = 0;
        struct rusage usage = {};
        wait4(child, &status, 0, &usage);
        std::printf("peak resident memory while fetching %zu MiB: %.1f MiB (fetch %s)\n", memoryMib,
                    usage.ru_maxrss / 1024.0, WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "ok" : "FAILED");
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) failed = true;
        server.Stop();
        std::remove(package.c_str());
    }
    std::system(("rm -rf '" + std::string(tempDir) + "'").c_str());
    return failed ? 1 : 0;
}
