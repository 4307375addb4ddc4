/*
 * Times the rebuild of a window of candidate seeds, and apart from it the list reader and the
 * window sort that it leans on; the survey of a list is timed too. Each benchmark that reads a
 * list writes its own file with make_list and removes it with drop_list, outside the timed loop.
 * The lists of fourteen digits share one path and one random seed, so the spread rebuild, the
 * reader and the survey see the same numbers, one after another.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "compress/block.h"
#include "compress/survey.h"
#include "compress/window.h"
#include "seed/packed_number.h"
#include "seed/seed_record.h"

namespace {

constexpr std::int64_t kListLines = 1'000'000;

// A million random numbers of `digits` digits, one a line, in /tmp; `first` receives the
// lowest seed of the list, where the first window of interest starts.
struct BenchList {
    std::string path;
    std::FILE* file = nullptr;
    std::int64_t bytes = 0;
    SeedRecord lowest{};
};

bool make_list(BenchList* list, int digits, std::uint64_t seed) {
    list->path = "/tmp/zentrok-window-bench-" + std::to_string(digits) + ".txt";
    list->file = std::fopen(list->path.c_str(), "w+b");
    if (!list->file) return false;
    std::mt19937_64 random(seed);
    std::string text;
    std::string number(static_cast<std::size_t>(digits), '0');
    for (std::int64_t i = 0; i < kListLines; ++i) {
        // The first digit is 1 to 9 and the others 0 to 9, so that no number has a leading zero.
        // Each pass overwrites all the digits of the string.
        number[0] = static_cast<char>('1' + random() % 9);
        for (int d = 1; d < digits; ++d)
            number[static_cast<std::size_t>(d)] = static_cast<char>('0' + random() % 10);
        text += number;
        text += '\n';
    }
    std::fwrite(text.data(), 1, text.size(), list->file);
    std::fflush(list->file);
    // A line is its digits and a newline: 10,000,000 bytes for nine digits, 15,000,000 for
    // fourteen.
    list->bytes = static_cast<std::int64_t>(text.size());
    return true;
}

// Only for a list that make_list opened, since fclose must not be given null.
void drop_list(BenchList* list) {
    std::fclose(list->file);
    std::remove(list->path.c_str());
}

struct Aligned {
    // Storage from the aligned operator new[] has to go back through the operator delete[] of the
    // same alignment; the default deleter would be undefined behaviour here.
    void operator()(SeedRecord* records) const {
        ::operator delete[](records, std::align_val_t{64});
    }
};
using Records = std::unique_ptr<SeedRecord[], Aligned>;

// Raw storage for one block: no constructor runs, so the records hold nothing to read until they
// are written.
Records records_of_block() {
    return Records(static_cast<SeedRecord*>(
        ::operator new[](kBlockSeeds * sizeof(SeedRecord), std::align_val_t{64})));
}

// The window rebuilt for the block that starts at the seed of position `start`: a plan
// and a collection, two passes over the list.
void rebuild(benchmark::State& state, int digits, std::uint64_t start) {
    BenchList list;
    if (!make_list(&list, digits, 5)) {
        state.SkipWithError("cannot create the list");
        return;
    }
    auto buffer = std::make_unique<unsigned char[]>(kListBufferSize);
    ListStream input;
    list_attach(&input, list.file, buffer.get(), kListBufferSize);
    Records block = records_of_block();
    Records window = records_of_block();
    SeedRecord cursor;
    set_zero_seed(&cursor);
    // Leaves the cursor one step short of the block's first seed: a `start` of 1 takes no step
    // from the zero seed. `start` must be at least 1, as 0 - 1 would wrap to the largest 64-bit
    // value.
    advance_seed(&cursor, start - 1);
    fill_block(&cursor, block.get());

    int blocks = 0;
    for (auto _ : state) {
        // This call is inside the timed loop, so its cost counts with the rebuild that follows it.
        refresh_window(nullptr, nullptr, nullptr);
        blocks = refresh_window(&input, block.get(), window.get());
        benchmark::DoNotOptimize(window[0]);
    }
    // Counts the seeds ahead of the sentinel in the last round's window. A full window may have
    // none, so the bound is tested first and keeps the scan inside the block.
    std::size_t candidates = 0;
    while (candidates < kBlockSeeds && !is_sentinel(&window[candidates])) ++candidates;
    state.counters["blocks"] = blocks;
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["rebuilds"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * 2 * kListLines);
    state.SetBytesProcessed(state.iterations() * 2 * list.bytes);
    drop_list(&list);
}

}  // namespace

// Nine-digit numbers crowd the first blocks: the window at block 0 holds about a
// million candidates, so the sort weighs in.
static void BM_RebuildCrowded(benchmark::State& state) {
    rebuild(state, 9, 1);
}
BENCHMARK(BM_RebuildCrowded)->Unit(benchmark::kMillisecond);

// Fourteen-digit numbers spread over some 800 blocks: a 250-block window with a few
// hundred thousand candidates.
static void BM_RebuildSpread(benchmark::State& state) {
    // The lowest fourteen-digit seed, a 1 with zeros after it, is ranked to get the starting
    // position, so the window begins where the list's own numbers can begin.
    SeedRecord lowest{};
    lowest.bytes[0] = 1;
    lowest.bytes[kSeedCountByte] = 14;
    std::uint64_t position = 0;
    seed_position(&lowest, &position);
    rebuild(state, 14, position);
}
BENCHMARK(BM_RebuildSpread)->Unit(benchmark::kMillisecond);

// One pass of the list reader alone, the floor under each pass of a rebuild.
static void BM_ReadListSeeds(benchmark::State& state) {
    BenchList list;
    if (!make_list(&list, 14, 5)) {
        state.SkipWithError("cannot create the list");
        return;
    }
    auto buffer = std::make_unique<unsigned char[]>(kListBufferSize);
    ListStream input;
    list_attach(&input, list.file, buffer.get(), kListBufferSize);
    for (auto _ : state) {
        // The round before read to the end of the list, so each one has to go back first.
        list_rewind(&input);
        std::uint64_t zero_entries = 0;
        SeedRecord seed;
        while (read_list_seed(&input, &seed, &zero_entries) > 0) benchmark::DoNotOptimize(seed);
    }
    state.SetItemsProcessed(state.iterations() * kListLines);
    state.SetBytesProcessed(state.iterations() * list.bytes);
    drop_list(&list);
}
BENCHMARK(BM_ReadListSeeds)->Unit(benchmark::kMillisecond);

// The survey of the same list, its report sent to /dev/null.
static void BM_Survey(benchmark::State& state) {
    BenchList list;
    if (!make_list(&list, 14, 5)) {
        state.SkipWithError("cannot create the list");
        return;
    }
    auto buffer = std::make_unique<unsigned char[]>(kListBufferSize);
    ListStream input;
    list_attach(&input, list.file, buffer.get(), kListBufferSize);
    // What stdout still buffers is written before the switch, or it would end up in /dev/null.
    std::fflush(stdout);
    const int saved = dup(fileno(stdout));
    std::FILE* null_out = std::fopen("/dev/null", "w");
    dup2(fileno(null_out), fileno(stdout));
    ListSurvey survey;
    for (auto _ : state) benchmark::DoNotOptimize(survey_list(&input, &survey));
    // The rest of the report must leave the buffer while stdout still points to /dev/null. Only
    // then is the saved descriptor put back, in time for the benchmark's own results, which are
    // printed there too.
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::fclose(null_out);
    state.counters["blocks"] = static_cast<double>(survey.blocks);
    state.SetItemsProcessed(state.iterations() * kListLines);
    state.SetBytesProcessed(state.iterations() * list.bytes);
    drop_list(&list);
}
BENCHMARK(BM_Survey)->Unit(benchmark::kMillisecond);

// The window sort over a full window of random seeds, against std::sort of the same records.
static void sort_window(benchmark::State& state, bool window_sort) {
    Records records = records_of_block();
    Records shuffled = records_of_block();
    std::mt19937_64 random(3);
    for (std::size_t i = 0; i < kBlockSeeds; ++i) {
        // The storage is raw, so each record is made a zero seed before it is advanced by 0 to
        // 999,999,999,999 steps.
        set_zero_seed(&shuffled[i]);
        advance_seed(&shuffled[i], random() % 1'000'000'000'000);
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Sorting leaves the records in order, so each round starts from the shuffled copy again;
        // otherwise the second would sort sorted input. The copy is kept out of the time.
        std::memcpy(records.get(), shuffled.get(), kBlockSeeds * sizeof(SeedRecord));
        state.ResumeTiming();
        if (window_sort) {
            sort_seed_records(static_cast<std::int64_t>(kBlockSeeds), records.get());
        } else {
            // The comparison is strict, false for equal seeds, as std::sort requires.
            std::sort(
                records.get(), records.get() + kBlockSeeds,
                [](const SeedRecord& a, const SeedRecord& b) { return compare_seeds(&a, &b) < 0; });
        }
        benchmark::DoNotOptimize(records[0]);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlockSeeds));
}
static void BM_SortWindow(benchmark::State& state) {
    sort_window(state, true);
}
BENCHMARK(BM_SortWindow)->Unit(benchmark::kMillisecond);
static void BM_SortWindowStdSort(benchmark::State& state) {
    sort_window(state, false);
}
BENCHMARK(BM_SortWindowStdSort)->Unit(benchmark::kMillisecond);
