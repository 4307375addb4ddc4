#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <zentrok/list_reader.h>
#include <zentrok/packed_file.h>

#include "compress/pack.h"
#include "compress/position_store.h"
#include "compress/sort_positions.h"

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

// `entries` distinct positions in a random order, one in each stretch of `spread`: the
// dense 13-digit lists of 16 M, 64 M and 100 M entries have 28, 7 and 4.5 positions of
// their span an entry.
std::vector<std::uint64_t> shuffled_positions(std::size_t entries, std::uint64_t spread) {
    std::vector<std::uint64_t> keys(entries);
    std::uint64_t x = 777;
    const auto next = [&x] { return (x = x * 6364136223846793005ULL + 1442695040888963407ULL) >> 20; };
    for (std::size_t i = 0; i < entries; ++i) keys[i] = 140'000'000 + i * spread + next() % spread;
    for (std::size_t i = entries - 1; i > 0; --i) std::swap(keys[i], keys[next() % (i + 1)]);
    return keys;
}

// The store from the first entry added to the last one read, with the default budget:
// `range(0)` Mi entries of the spread `range(1)`, through its map where they are dense,
// its runs on a scratch file where they are not.
void BM_StoreAboveTheBudget(benchmark::State& state) {
    const std::vector<std::uint64_t> keys = shuffled_positions(
        static_cast<std::size_t>(state.range(0)) << 20, static_cast<std::uint64_t>(state.range(1)));
    const ScratchOpener scratch{[](void*) { return std::tmpfile(); },
                                [](void*, std::FILE* file) { std::fclose(file); }, nullptr};
    const auto budget = static_cast<std::size_t>(state.range(2));
    for (auto _ : state) {
        PositionStore store(budget, scratch);
        for (const std::uint64_t key : keys) {
            if (store.add(key) != Status::ok) state.SkipWithError("the store failed");
        }
        std::uint64_t sum = 0;
        if (store.rewind() != Status::ok) state.SkipWithError("the store failed");
        for (;;) {
            if (store.fill(kStoreLookahead) != Status::ok) state.SkipWithError("the store failed");
            const std::size_t count = store.available();
            if (count == 0) break;
            sum += store.front()[count - 1];
            store.drop(count);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
// Dense lists of 16 M, 64 M and 100 M entries, 128 M over a map of 96 MiB (beyond the
// caches, as that of a complete 14-digit search), then 16 M wide positions above the
// budget (runs) and held whole in memory.
BENCHMARK(BM_StoreAboveTheBudget)
    ->Args({16, 28, kDefaultStoreBudget})
    ->Args({64, 7, kDefaultStoreBudget})
    ->Args({100, 4, kDefaultStoreBudget})
    ->Args({128, 6, kDefaultStoreBudget})
    ->Args({16, 1 << 20, kDefaultStoreBudget})
    ->Args({16, 1 << 20, 1 << 24})
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Keeps no byte: the packer's own work, without the output file's.
class DiscardSink final : public ByteSink {
public:
    Status write(const std::uint8_t*, std::size_t) override { return Status::ok; }
    Status rewrite_head(const std::uint8_t*, std::size_t) override { return Status::ok; }
};

// The packing of 4 Mi random ten-digit numbers, about two of each of the 2.3 M classes,
// with a budget of `range(0)` entries: above it, a map of counts; at it, held whole.
void BM_PackAboveTheBudget(benchmark::State& state) {
    std::FILE* text = std::tmpfile();
    if (text == nullptr) {
        state.SkipWithError("cannot create the list");
        return;
    }
    constexpr int kNumbers = 1 << 22;
    std::uint64_t x = 5;
    for (int i = 0; i < kNumbers; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        std::fprintf(text, "%llu\n", static_cast<unsigned long long>(1'000'000'000 + (x >> 20) % 9'000'000'000));
    }
    std::fflush(text);
    std::vector<unsigned char> buffer(kListBufferSize);
    const ScratchOpener scratch{[](void*) { return std::tmpfile(); },
                                [](void*, std::FILE* file) { std::fclose(file); }, nullptr};
    const PackEvents quiet{nullptr, [](void*, const ListFigures&, bool) {},
                           [](void*, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t) {}};
    for (auto _ : state) {
        std::rewind(text);
        ListStream list;
        list_attach(&list, text, buffer.data(), buffer.size());
        DiscardSink sink;
        PackedWriter writer(&sink, "bench.ztk");
        const PackJob job{&list, &writer, static_cast<std::size_t>(state.range(0)), scratch, quiet};
        PackResult result;
        if (pack_list(&job, &result) != Status::ok) state.SkipWithError("the packing failed");
        benchmark::DoNotOptimize(result.codes);
    }
    std::fclose(text);
    state.SetItemsProcessed(state.iterations() * kNumbers);
}
BENCHMARK(BM_PackAboveTheBudget)->Arg(1 << 20)->Arg(kDefaultStoreBudget)->Unit(benchmark::kMillisecond);

}  // namespace
