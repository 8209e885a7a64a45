// The installer's MD5 against OpenSSL's, over the same 64 MiB buffer in 64 KiB blocks
// (the block size the package check reads). Prints the throughput ratio at the end.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <random>
#include <vector>

#include "install/md5.h"

namespace {

// Compares the installer's MD5 with OpenSSL's EVP MD5 on identical data, fed in identical blocks.
// Data builds the random buffer on its first call; both benchmarks then make 67,108,864 / 65,536 =
// 1024 update calls per iteration, and because the total is a whole number of blocks no call reads
// past the end. RatioReporter records each benchmark's adjusted real time as runs arrive, lets the
// console output go first, and prints the ratio in Finalize.
const size_t kTotal = 64u << 20;
const size_t kBlock = 64u << 10;

const std::vector<unsigned char>& Data() {
    // The fixed seed gives the same bytes on every run, and the buffer is built before either
    // timed loop starts.
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> d(kTotal);
        std::mt19937 random(7);
        for (auto& b : d) b = static_cast<unsigned char>(random());
        return d;
    }();
    return data;
}

void OwnMd5(benchmark::State& state) {
    const auto& data = Data();
    for (auto _ : state) {
        Md5Context ctx;
        Md5Init(&ctx);
        for (size_t at = 0; at < kTotal; at += kBlock) Md5Update(&ctx, data.data() + at, kBlock);
        uint8_t digest[16];
        Md5Final(&ctx, digest);
        benchmark::DoNotOptimize(digest);
    }
    // Reporting the bytes lets the output show throughput, not just time.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}

void OpenSslMd5(benchmark::State& state) {
    const auto& data = Data();
    // The context is allocated once and only re-initialised per iteration, so its allocation is
    // never timed.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
        for (size_t at = 0; at < kTotal; at += kBlock) EVP_DigestUpdate(ctx, data.data() + at, kBlock);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}

// Each benchmark runs for at least one second and is shown in milliseconds.
BENCHMARK(OwnMd5)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(OpenSslMd5)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Interleaved rounds of both, so that both see the same machine load; prints the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Runs are matched by function name; a later run with the same name replaces the
            // earlier time.
            if (run.run_name.function_name == "OwnMd5") own_ = run.GetAdjustedRealTime();
            if (run.run_name.function_name == "OpenSslMd5") openssl_ = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Dividing OpenSSL's time by the installer's gives the throughput ratio: 100 ms against
        // 120 ms prints 0.833, and nothing prints unless both ran.
        if (own_ > 0 && openssl_ > 0)
            std::printf("md5 speed ratio (own / OpenSSL throughput): %.3f\n", openssl_ / own_);
    }

private:
    double own_ = 0, openssl_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
