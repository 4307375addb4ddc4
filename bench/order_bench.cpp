#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "compress/position_store.h"

using namespace zentrok;

namespace {

// 4 Mi distinct positions in a random order, one in each stretch of `spread`; with
// repeats, every `repeat_every`-th entry a copy of an earlier one (0 for none).
std::vector<std::uint64_t> positions(std::uint64_t spread, std::uint64_t repeat_every) {
    constexpr std::size_t kEntries = std::size_t{1} << 22;
    std::vector<std::uint64_t> keys(kEntries);
    std::uint64_t x = 12345;
    const auto next = [&x] { return (x = x * 6364136223846793005ULL + 1442695040888963407ULL) >> 20; };
    for (std::size_t i = 0; i < kEntries; ++i) keys[i] = 1000 + i * spread + next() % spread;
    for (std::size_t i = kEntries - 1; i > 0; --i) std::swap(keys[i], keys[next() % (i + 1)]);
    if (repeat_every != 0) {
        for (std::size_t i = repeat_every; i < kEntries; i += repeat_every) keys[i] = keys[next() % i];
    }
    return keys;
}

// The order of the positions, as the store gives them to the packer.
void BM_SortPositions(benchmark::State& state) {
    const std::vector<std::uint64_t> keys =
        positions(static_cast<std::uint64_t>(state.range(0)), static_cast<std::uint64_t>(state.range(1)));
    std::vector<std::uint64_t> work(keys.size());
    for (auto _ : state) {
        std::memcpy(work.data(), keys.data(), keys.size() * sizeof keys[0]);
        sort_positions(work.data(), work.size());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
// Spread 2 (the classes of a digit count), 8 and 64 (the map's limits), 1,000 (too wide
// for a map); repeats every 7th entry.
BENCHMARK(BM_SortPositions)
    ->Args({2, 0})
    ->Args({2, 7})
    ->Args({8, 7})
    ->Args({64, 0})
    ->Args({64, 7})
    ->Args({1000, 0})
    ->Unit(benchmark::kMillisecond);

// The floor of the order: the copy that starts each round above, and a pass that writes
// the same bytes.
void BM_OrderFloorCopy(benchmark::State& state) {
    const std::vector<std::uint64_t> keys = positions(2, 0);
    std::vector<std::uint64_t> work(keys.size());
    for (auto _ : state) {
        std::memcpy(work.data(), keys.data(), keys.size() * sizeof keys[0]);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
BENCHMARK(BM_OrderFloorCopy)->Unit(benchmark::kMillisecond);

void BM_OrderFloorCopyAndSet(benchmark::State& state) {
    const std::vector<std::uint64_t> keys = positions(2, 0);
    std::vector<std::uint64_t> work(keys.size());
    for (auto _ : state) {
        std::memcpy(work.data(), keys.data(), keys.size() * sizeof keys[0]);
        std::memset(work.data(), 0, keys.size() * sizeof keys[0]);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
BENCHMARK(BM_OrderFloorCopyAndSet)->Unit(benchmark::kMillisecond);

}  // namespace
