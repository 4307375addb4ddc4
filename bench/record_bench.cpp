#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include <zentrok/search_record.h>

#include "record/record_members.h"
#include "seed/class_members.h"

using namespace zentrok;

namespace {

constexpr int kDigits = 9;

// A tenth of the classes of 9 digits, drawn at random: about 90 M members.
const std::vector<std::uint64_t>& offsets() {
    static const std::vector<std::uint64_t> drawn = [] {
        std::vector<std::uint64_t> chosen;
        std::mt19937_64 random(9);
        for (std::uint64_t offset = 0; offset < seeds_of_length(kDigits); ++offset) {
            if (random() % 10 == 0) chosen.push_back(offset);
        }
        return chosen;
    }();
    return drawn;
}

// Record 0: the whole digit count as numbers; 1: as classes; 2: 1,000 ranges of numbers
// over it, each as long as the gap after it; 3: 1,000 ranges of classes.
SearchRecord record_of(int kind) {
    SearchRecord record;
    const std::uint64_t first = 100000000;
    const std::uint64_t span = 900000000;
    const RangeKind range_kind = kind % 2 == 0 ? RangeKind::numbers : RangeKind::classes;
    if (kind < 2) {
        record.add(range_kind, {{0, first}, {0, first + span - 1}});
        return record;
    }
    const std::uint64_t step = span / 1000;
    for (std::uint64_t i = 0; i < 1000; ++i) {
        const std::uint64_t low = first + i * step;
        record.add(range_kind, {{0, low}, {0, low + step / 2 - 1}});
    }
    return record;
}

bool discard(void*, const char*, std::size_t) {
    return true;
}

}  // namespace

// e's walk over the classes without a record, for the cost of a line.
static void BM_MemberWalk(benchmark::State& state) {
    std::vector<char> buffer(std::size_t{1} << 20);
    std::int64_t lines = 0;
    for (auto _ : state) {
        MemberSink sink{buffer.data(), buffer.size(), 0, &discard, nullptr};
        std::uint64_t written = 0;
        write_members(kDigits, offsets().data(), offsets().size(), {}, &sink, &written);
        lines += static_cast<std::int64_t>(written);
    }
    state.SetItemsProcessed(lines);
}
BENCHMARK(BM_MemberWalk)->Unit(benchmark::kMillisecond);

// The same walk restricted to each record: the cost of a line written should stay that of
// the walk without one.
static void BM_RecordMemberWalk(benchmark::State& state) {
    const SearchRecord record = record_of(static_cast<int>(state.range(0)));
    std::vector<char> buffer(std::size_t{1} << 20);
    std::int64_t lines = 0;
    for (auto _ : state) {
        MemberSink sink{buffer.data(), buffer.size(), 0, &discard, nullptr};
        std::uint64_t written = 0;
        write_record_members(record, kDigits, offsets().data(), offsets().size(), {}, {}, &sink,
                             &written);
        lines += static_cast<std::int64_t>(written);
    }
    state.SetItemsProcessed(lines);
}
BENCHMARK(BM_RecordMemberWalk)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// e's count of the members, class by class without a record, then within each record (the
// grid of the classes, or the walk where that costs less).
static void BM_MemberCount(benchmark::State& state) {
    for (auto _ : state) {
        Count128 members;
        members_up_to(kDigits, offsets().data(), offsets().size(), {}, &members);
        benchmark::DoNotOptimize(members);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(offsets().size()));
}
BENCHMARK(BM_MemberCount)->Unit(benchmark::kMillisecond);

static void BM_RecordMemberCount(benchmark::State& state) {
    const SearchRecord record = record_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Count128 members;
        count_record_members(record, kDigits, offsets().data(), offsets().size(), {}, {}, &members);
        benchmark::DoNotOptimize(members);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(offsets().size()));
}
BENCHMARK(BM_RecordMemberCount)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// m's question for every class: how much of it a record covers.
static void BM_ClassCoverage(benchmark::State& state) {
    const SearchRecord record = record_of(static_cast<int>(state.range(0)));
    const std::uint64_t first = first_position(kDigits);
    for (auto _ : state) {
        int some = 0;
        for (std::uint64_t offset : offsets())
            some += class_coverage(record, first + offset) != ClassCoverage::none;
        benchmark::DoNotOptimize(some);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(offsets().size()));
}
BENCHMARK(BM_ClassCoverage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
