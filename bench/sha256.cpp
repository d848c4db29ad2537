// SHA-256 throughput over a 16 MiB buffer: the library's digest (libcrypto
// through its interface) against OpenSSL's EVP digest called directly, both
// with the processor's SHA instructions enabled as OpenSSL finds them, and the
// ratio of the two (goal: at least 0.95, i.e. the wrapping costs nothing).
//
// Without arguments each benchmark runs nine times in random interleaving and
// the ratio compares the medians; any argument replaces these defaults.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "zvbttool/util/sha256.h"

#include <openssl/evp.h>

namespace {

constexpr std::size_t message_size = 16u << 20;

const std::vector<std::uint8_t>& message()
{
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> bytes(message_size);
        std::uint32_t seed = 0x12345678;
        for (auto& b : bytes) {
            seed = seed * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t>(seed >> 24);
        }
        return bytes;
    }();
    return data;
}

void BM_sha256_zvbttool(benchmark::State& state)
{
    const auto& data = message();
    for (auto _ : state) {
        auto digest = zvbttool::sha256_of(data.data(), data.size());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_sha256_zvbttool)->Unit(benchmark::kMillisecond);

void BM_sha256_openssl(benchmark::State& state)
{
    const auto& data = message();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
            state.SkipWithError("EVP_Digest failed");
            break;
        }
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_sha256_openssl)->Unit(benchmark::kMillisecond);

// Keeps the throughput of each benchmark so the ratio can be printed at the
// end: the median when repetitions were asked for, else the single run.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end())
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !medians.count(run.run_name.function_name)))
                throughput[run.run_name.function_name] = it->second.value;
            if (median)
                medians.insert(run.run_name.function_name);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> throughput;   // bytes per second by benchmark name

private:
    std::set<std::string> medians;              // benchmarks whose median is known
};

}  // namespace

int main(int argc, char** argv)
{
    // Unless told otherwise, run each benchmark several times in random
    // interleaving and compare medians, so a change of machine load between
    // the two benchmarks does not decide the ratio.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    if (argc == 1) {
        args.push_back(repetitions);
        args.push_back(interleaving);
        args.push_back(aggregates);
    }
    args.push_back(nullptr);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    argc = count;
    argv = args.data();
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto ours = reporter.throughput.find("BM_sha256_zvbttool");
    const auto theirs = reporter.throughput.find("BM_sha256_openssl");
    if (ours != reporter.throughput.end())
        std::printf("zvbttool SHA-256: %.1f MB/s\n", ours->second / 1e6);
    if (theirs != reporter.throughput.end())
        std::printf("OpenSSL SHA-256:  %.1f MB/s\n", theirs->second / 1e6);
    if (ours != reporter.throughput.end() && theirs != reporter.throughput.end() && theirs->second > 0)
        std::printf("ratio zvbttool/OpenSSL: %.3f (goal >= 0.95)\n", ours->second / theirs->second);
    return 0;
}
