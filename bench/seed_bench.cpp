#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <zentrok/list_reader.h>

#include "seed/packed_number.h"
#include "seed/seed_record.h"

using namespace zentrok;

// A long walk, as packing and unpacking do it: mostly the byte-0 step, now and then a carry.
static void BM_NextSeedWalk(benchmark::State& state) {
    SeedRecord seed;
    set_zero_seed(&seed);
    advance_seed(&seed, 100'000'000);  // ten-digit seeds
    for (auto _ : state) {
        for (int i = 0; i < 1 << 20; ++i) next_seed(&seed);
        benchmark::DoNotOptimize(seed);
    }
    state.SetItemsProcessed(state.iterations() << 20);
}
BENCHMARK(BM_NextSeedWalk);

static void BM_AdvanceSeed(benchmark::State& state) {
    SeedRecord seed;
    set_zero_seed(&seed);
    std::uint64_t steps = 0x7FFFFFFF;
    for (auto _ : state) {
        advance_seed(&seed, steps);
        steps ^= 0x12345;
        benchmark::DoNotOptimize(seed);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AdvanceSeed);

static void BM_SeedPosition(benchmark::State& state) {
    SeedRecord seed;
    set_zero_seed(&seed);
    advance_seed(&seed, 123'456'789'012ULL);
    std::uint64_t position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(seed_position(&seed, &position));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SeedPosition);

// The packer's pass: every line of a 100 MB list of ten-digit numbers, in the page cache,
// read and ranked.
static void BM_ReadPositions(benchmark::State& state) {
    const std::string path = "/tmp/zentrok-bench-list.txt";
    std::FILE* file = std::fopen(path.c_str(), "w+b");
    if (!file) {
        state.SkipWithError("cannot create the list");
        return;
    }
    std::mt19937_64 random(1);
    std::string text;
    std::size_t bytes = 0;
    while (bytes < 100'000'000) {
        text.clear();
        for (int i = 0; i < 10000; ++i) {
            text += std::to_string(1'000'000'000 + random() % 9'000'000'000) + "\n";
        }
        std::fwrite(text.data(), 1, text.size(), file);
        bytes += text.size();
    }
    std::fflush(file);
    auto buffer = std::make_unique<unsigned char[]>(kListBufferSize);
    ListStream list;
    list_attach(&list, file, buffer.get(), kListBufferSize);
    std::int64_t numbers = 0;
    for (auto _ : state) {
        std::rewind(file);
        list_attach(&list, file, buffer.get(), kListBufferSize);
        DigitRun run;
        std::uint64_t sum = 0;
        while (read_digit_run(&list, &run)) {
            std::uint64_t position = 0;
            position_of_digits(run.digits, run.count, &position);
            sum += position;
            ++numbers;
        }
        benchmark::DoNotOptimize(sum);
    }
    std::fclose(file);
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(numbers);
}
BENCHMARK(BM_ReadPositions)->Unit(benchmark::kMillisecond);
