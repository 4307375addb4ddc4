// The line writer and a whole unpack, with zstd -d writing the same text as the yardstick.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "expand/expand_list.h"
#include "expand/line_writer.h"
#include "format/chunk_digest.h"
#include "format/list_file.h"
#include "seed/seed_record.h"

namespace {

constexpr std::int64_t kClasses = 5'000'000;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the driver with its console messages sent to /dev/null.
void quiet_expand(const std::string& in, const std::string& out, std::uint8_t* work) {
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    expand_list(in.c_str(), out.c_str(), work);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
}

// A packed file of 5M classes with gaps drawn from 3..20 (numbers of about 14 digits
// at its end), the text it unpacks to, and that text packed by zstd -3; all in /tmp,
// made on first use and removed at exit.
class BenchFiles {
  public:
    BenchFiles() : stem_("/tmp/zentrok-expand-bench-" + std::to_string(std::random_device{}())) {
        std::string codes;
        std::mt19937 random(42);
        std::uniform_int_distribution<std::uint32_t> gap(3, 20);
        for (std::int64_t i = 0; i < kClasses; ++i) {
            std::uint8_t code[kMaxGapCodeSize];
            codes.append(reinterpret_cast<const char*>(code), encode_gap(gap(random), code));
        }
        File file(std::fopen(packed().c_str(), "wb+"), std::fclose);
        if (!file) return;
        std::fwrite(codes.data(), 1, codes.size(), file.get());
        std::rewind(file.get());
        work_.reset(new std::uint8_t[kWorkBufferSize]);
        ChunkDigest digest;
        if (compute_chunk_digest(file.get(), work_.get(), &digest) != 0) return;
        InfoBlock info;
        build_info_block(&info, kClasses, packed().c_str(), &digest);
        file.reset(std::fopen(packed().c_str(), "wb"));
        std::fwrite(info.bytes, 1, sizeof info.bytes, file.get());
        std::fwrite(codes.data(), 1, codes.size(), file.get());
        if (std::fclose(file.release()) != 0) return;

        quiet_expand(packed(), text(), work_.get());
        File check(std::fopen(text().c_str(), "rb"), std::fclose);
        if (!check || std::fseek(check.get(), 0, SEEK_END) != 0) return;
        text_size_ = std::ftell(check.get());
        const std::string zstd = "zstd -q -f -3 '" + text() + "' -o '" + zstd_file() + "'";
        ok_ = text_size_ > 0 && std::system(zstd.c_str()) == 0;
    }
    ~BenchFiles() {
        for (const std::string& path : {packed(), text(), zstd_file(), unpacked()}) {
            std::remove(path.c_str());
        }
    }
    BenchFiles(const BenchFiles&) = delete;
    BenchFiles& operator=(const BenchFiles&) = delete;

    std::string packed() const { return stem_ + ".ztk"; }
    std::string text() const { return stem_ + ".txt"; }
    std::string zstd_file() const { return stem_ + ".txt.zst"; }
    std::string unpacked() const { return stem_ + ".out"; }
    std::uint8_t* work() const { return work_.get(); }
    std::int64_t text_size() const { return text_size_; }
    bool ok() const { return ok_; }

  private:
    std::string stem_;
    std::unique_ptr<std::uint8_t[]> work_;
    std::int64_t text_size_ = 0;
    bool ok_ = false;
};

BenchFiles& bench_files() {
    static BenchFiles files;
    return files;
}

// Gaps as in a list of the candidate classes of up to 10 digits (0..2 seeds passed) or
// sparser ones (3..20), drawn once.
std::vector<std::uint32_t> gaps_of(std::uint32_t low, std::uint32_t high) {
    std::mt19937 random(42);
    std::uniform_int_distribution<std::uint32_t> gap(low, high);
    std::vector<std::uint32_t> gaps(4096);
    for (auto& g : gaps) g = gap(random);
    return gaps;
}

// The walk alone, then the walk and the lines, from a seed of 10 digits (and 14 digits
// for the sparser gaps): the line maker's share is the difference.
void BM_Walk(benchmark::State& state) {
    const std::vector<std::uint32_t> gaps =
        gaps_of(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
    SeedRecord seed;
    set_zero_seed(&seed);
    advance_seed(&seed, state.range(0) == 0 ? 2'000'000 : 60'000'000);
    for (auto _ : state) {
        for (const std::uint32_t g : gaps) {
            for (std::uint32_t i = 0; i <= g; ++i) next_seed(&seed);
            benchmark::DoNotOptimize(seed);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(gaps.size()));
}
BENCHMARK(BM_Walk)->Args({0, 2})->Args({3, 20});

void BM_WalkAndLines(benchmark::State& state) {
    const std::vector<std::uint32_t> gaps =
        gaps_of(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
    SeedRecord seed;
    set_zero_seed(&seed);
    advance_seed(&seed, state.range(0) == 0 ? 2'000'000 : 60'000'000);
    SeedLine line;
    clear_seed_line(&line);
    std::vector<char> out(gaps.size() * kMaxLineSize);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        std::size_t used = 0;
        for (const std::uint32_t g : gaps) {
            for (std::uint32_t i = 0; i <= g; ++i) next_seed(&seed);
            used += write_seed_line(&line, &seed, out.data() + used);
        }
        bytes += static_cast<std::int64_t>(used);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(gaps.size()));
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WalkAndLines)->Args({0, 2})->Args({3, 20});

double zstd_seconds = 0;

void BM_ZstdDecompressToFile(benchmark::State& state) {
    BenchFiles& files = bench_files();
    if (!files.ok()) {
        state.SkipWithError("cannot make the files in /tmp (is zstd installed?)");
        return;
    }
    const std::string command =
        "zstd -q -d -f -c '" + files.zstd_file() + "' > '" + files.unpacked() + "'";
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("zstd -d failed");
            return;
        }
        const double elapsed = seconds_since(start);
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    zstd_seconds = seconds / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kClasses);
    state.SetBytesProcessed(state.iterations() * files.text_size());
}
BENCHMARK(BM_ZstdDecompressToFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole of mode d: digest pass, walk, lines, writes; items are lines.
void BM_ExpandFile(benchmark::State& state) {
    BenchFiles& files = bench_files();
    if (!files.ok()) {
        state.SkipWithError("cannot make the files in /tmp (is zstd installed?)");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        quiet_expand(files.packed(), files.unpacked(), files.work());
        const double elapsed = seconds_since(start);
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.SetItemsProcessed(state.iterations() * kClasses);
    state.SetBytesProcessed(state.iterations() * files.text_size());
    if (zstd_seconds > 0) {
        state.counters["time_vs_zstd_d"] =
            seconds / static_cast<double>(state.iterations()) / zstd_seconds;
    }
}
BENCHMARK(BM_ExpandFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
