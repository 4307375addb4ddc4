#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "cli/platform.h"
#include "compress/block.h"
#include "compress/gap_writer.h"
#include "compress/window.h"
#include "seed/packed_number.h"
#include "seed/seed_record.h"

namespace {

constexpr std::size_t kArrayBytes = kBlockSeeds * sizeof(SeedRecord);
constexpr std::align_val_t kAlignment{std::size_t{1} << 21};

// A realistic run: ten thousand listed seeds in each of the hundred blocks of one window
// (the window then holds a million candidates, about as many as it can), starting among
// the twelve-digit seeds.
constexpr int kRunBlocks = 100;
constexpr int kListedPerBlock = 10'000;
constexpr std::uint64_t kRunStart = 70ULL * kBlockSeeds;

struct Deleter {
    void operator()(void* p) const { ::operator delete[](p, kAlignment); }
};
using Buffer = std::unique_ptr<SeedRecord[], Deleter>;

// 64 MiB, huge-page aligned, every page touched once so that no timing meets a fault.
Buffer new_array(bool huge_pages) {
    auto* records = static_cast<SeedRecord*>(::operator new[](kArrayBytes, kAlignment));
    if (huge_pages) advise_huge_pages(records, kArrayBytes);
    std::memset(records, 0, kArrayBytes);
    return Buffer(records);
}

SeedRecord seed_at(std::uint64_t position) {
    SeedRecord seed;
    set_zero_seed(&seed);
    advance_seed(&seed, position);
    return seed;
}

// The window of the run: sorted candidates, byte 62 cleared, then sentinels.
void build_window(SeedRecord* window) {
    std::mt19937_64 random(5);
    std::vector<std::uint64_t> positions;
    for (int k = 0; k < kRunBlocks; ++k) {
        for (int i = 0; i < kListedPerBlock; ++i) {
            positions.push_back(kRunStart + std::uint64_t(k) * kBlockSeeds + 1 +
                                random() % kBlockSeeds);
        }
    }
    std::sort(positions.begin(), positions.end());
    for (std::size_t i = 0; i < positions.size(); ++i) window[i] = seed_at(positions[i]);
    for (std::size_t i = positions.size(); i < kBlockSeeds; ++i) set_sentinel(&window[i]);
}

// An empty list: a rebuild over it brings the window countdown to 250, so that every
// timed call of refresh_window is the countdown step of the blocks inside a run.
struct EmptyList {
    EmptyList() : file(std::tmpfile()) { list_attach(&list, file, buffer, sizeof buffer); }
    ~EmptyList() { std::fclose(file); }
    std::FILE* file;
    unsigned char buffer[kListBufferMin];
    ListStream list;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// One whole block of the packer (fill, countdown step, merge, scan and codes written to
// a file) against a plain memset of 64 MiB timed in the same iterations. Argument:
// huge pages advised (1) or not (0).
static void BM_WholeBlock(benchmark::State& state) {
    const bool huge = state.range(0) != 0;
    Buffer block = new_array(huge);
    Buffer window = new_array(huge);
    Buffer target = new_array(huge);
    SeedRecord cursor = seed_at(kRunStart);
    SeedRecord ahead = cursor;
    fill_block(&ahead, block.get());
    EmptyList empty;
    refresh_window(nullptr, nullptr, nullptr);
    refresh_window(&empty.list, block.get(), window.get());
    build_window(window.get());
    std::FILE* out = std::tmpfile();
    write_gap_codes(nullptr, nullptr);
    double block_seconds = 0;
    double memset_seconds = 0;
    std::int64_t marked = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        fill_block(&cursor, block.get());
        benchmark::DoNotOptimize(refresh_window(&empty.list, block.get(), window.get()));
        marked += mark_block(block.get(), window.get());
        benchmark::DoNotOptimize(write_gap_codes(out, block.get()));
        const double one_block = seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        std::memset(target.get(), static_cast<int>(state.iterations() & 0xFF), kArrayBytes);
        benchmark::ClobberMemory();
        memset_seconds += seconds_since(t0);
        block_seconds += one_block;
        state.SetIterationTime(one_block);
    }
    std::fclose(out);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kArrayBytes));
    state.counters["x_memset"] = block_seconds / memset_seconds;
    state.counters["marked_per_block"] =
        static_cast<double>(marked) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WholeBlock)->Arg(0)->Arg(1)->Iterations(kRunBlocks)->UseManualTime();

// The parts of a block on their own, for the breakdown.
static void BM_Memset64MiB(benchmark::State& state) {
    Buffer target = new_array(true);
    int value = 0;
    for (auto _ : state) {
        std::memset(target.get(), ++value & 0xFF, kArrayBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kArrayBytes));
}
BENCHMARK(BM_Memset64MiB)->Unit(benchmark::kMillisecond);

static void BM_FillBlock(benchmark::State& state) {
    Buffer block = new_array(true);
    SeedRecord cursor = seed_at(kRunStart);
    for (auto _ : state) {
        fill_block(&cursor, block.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kArrayBytes));
}
BENCHMARK(BM_FillBlock)->Unit(benchmark::kMillisecond);

// The merge over the blocks of the run, the window stepped over more and more.
static void BM_MarkBlock(benchmark::State& state) {
    Buffer block = new_array(true);
    Buffer window = new_array(true);
    build_window(window.get());
    SeedRecord cursor = seed_at(kRunStart);
    std::int64_t marked = 0;
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (k++ % kRunBlocks == 0) cursor = seed_at(kRunStart);
        fill_block(&cursor, block.get());
        state.ResumeTiming();
        marked += mark_block(block.get(), window.get());
    }
    state.SetItemsProcessed(marked);
}
BENCHMARK(BM_MarkBlock)->Unit(benchmark::kMillisecond);

static void BM_WriteGapCodes(benchmark::State& state) {
    Buffer block = new_array(true);
    std::mt19937_64 random(3);
    for (int i = 0; i < kListedPerBlock; ++i) {
        block[random() % kBlockSeeds].bytes[kSeedMarkByte] = kMarkBit;
    }
    std::FILE* out = std::tmpfile();
    write_gap_codes(nullptr, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(write_gap_codes(out, block.get()));
    std::fclose(out);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kArrayBytes));
}
BENCHMARK(BM_WriteGapCodes)->Unit(benchmark::kMillisecond);
