#include "compress/position_store.h"
#include "compress/sort_positions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/test_support.h"

using namespace zentrok;

namespace {

// Runs go to a temporary file; the count of files opened is kept.
struct Scratch {
    int opened = 0;
    bool refuse = false;
};

ScratchOpener scratch_of(Scratch* scratch) {
    return ScratchOpener{[](void* context) -> std::FILE* {
                             auto* s = static_cast<Scratch*>(context);
                             if (s->refuse) return nullptr;
                             ++s->opened;
                             return test_support::temporary_stream();
                         },
                         [](void*, std::FILE* file) { std::fclose(file); }, scratch};
}

std::vector<std::uint64_t> read_all(PositionStore* store, std::size_t step) {
    std::vector<std::uint64_t> out;
    for (;;) {
        EXPECT_EQ(store->fill(step), Status::ok);
        if (store->available() == 0) return out;
        const std::size_t take = std::min(store->available(), step);
        out.insert(out.end(), store->front(), store->front() + take);
        store->drop(take);
    }
}

std::vector<std::uint64_t> random_keys(std::size_t n, int bits, std::uint64_t seed) {
    std::vector<std::uint64_t> keys(n);
    for (std::uint64_t& k : keys) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        k = bits == 64 ? seed : (seed >> 7) & ((std::uint64_t{1} << bits) - 1);
    }
    return keys;
}

}  // namespace

TEST(SortPositions, AgreesWithTheStandardSort) {
    const struct {
        std::size_t n;
        int bits;
    } cases[] = {{0, 8}, {1, 8}, {2, 8}, {33, 4}, {1000, 1}, {5000, 12}, {100000, 40}, {70000, 64}};
    for (const auto& c : cases) {
        std::vector<std::uint64_t> keys = random_keys(c.n, c.bits, c.n + 3);
        std::vector<std::uint64_t> expected = keys;
        std::sort(expected.begin(), expected.end());
        sort_positions(keys.data(), keys.size());
        EXPECT_EQ(keys, expected) << c.n << " keys of " << c.bits << " bits";
    }
}

// `n` keys from `lowest` to `lowest + width` (both there), spread evenly, shuffled;
// with repeats, every fifth a copy of an earlier one.
std::vector<std::uint64_t> spread_keys(std::size_t n, std::uint64_t lowest, std::uint64_t width,
                                       bool repeats) {
    std::vector<std::uint64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = lowest + width * i / (n - 1);
    std::uint64_t x = n + width;
    for (std::size_t i = n - 1; i > 0; --i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        std::swap(keys[i], keys[static_cast<std::size_t>((x >> 33) % (i + 1))]);
    }
    if (repeats) {
        for (std::size_t i = 7; i < n; i += 5) keys[i] = keys[i / 2];
    }
    return keys;
}

TEST(SortPositions, DenseKeysAgreeWithTheStandardSort) {
    // Spans on both sides of the map's limits (64 positions a key, 8 with repeats), with
    // and without repeats, near 0 and near the top of 64 bits.
    constexpr std::uint64_t kTop = UINT64_MAX - 100000;
    const struct {
        std::size_t n;
        std::uint64_t lowest;
        std::uint64_t width;
        bool repeats;
    } cases[] = {
        {2, 1, 1, false},           {1000, 1, 999, false},        {1000, 5, 999, true},
        {1000, 1, 64 * 1000 - 1, false}, {1000, 1, 64 * 1000, false}, {1000, 1, 64 * 1000 - 1, true},
        {1000, 1, 8 * 1000 - 1, true},   {1000, 1, 8 * 1000, true},   {100, kTop, 6399, false},
        {100, kTop, 799, true},     {50000, 3, 49999, true},      {50000, 3, 64 * 50000 - 1, false},
    };
    for (const auto& c : cases) {
        std::vector<std::uint64_t> keys = spread_keys(c.n, c.lowest, c.width, c.repeats);
        std::vector<std::uint64_t> expected = keys;
        std::sort(expected.begin(), expected.end());
        sort_positions(keys.data(), keys.size());
        EXPECT_EQ(keys, expected) << c.n << " keys over " << c.width + 1 << " positions"
                                  << (c.repeats ? " with repeats" : "");
    }
    // More repeats of one position than a count of a byte holds.
    std::vector<std::uint64_t> keys(1000, 77);
    for (std::size_t i = 0; i < 100; ++i) keys[i * 10] = 70 + i % 50;
    std::vector<std::uint64_t> expected = keys;
    std::sort(expected.begin(), expected.end());
    sort_positions(keys.data(), keys.size());
    EXPECT_EQ(keys, expected);
}

// Positions this far apart are too wide for the map of any budget of these tests.
constexpr std::uint64_t kWide = std::uint64_t{1} << 40;

TEST(PositionStore, RunsOnTheScratchFileMergeToTheSortedEntries) {
    // 1 and 7 entries a run on a short list; the others on the whole.
    const std::vector<std::uint64_t> all = random_keys(30000, 40, 5);
    for (const std::size_t budget : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{29999},
                                     std::size_t{30000}, kDefaultStoreBudget}) {
        SCOPED_TRACE(budget);
        const std::vector<std::uint64_t> keys(all.begin(), all.begin() + (budget < 10 ? 300 : 30000));
        std::vector<std::uint64_t> expected = keys;
        std::sort(expected.begin(), expected.end());
        Scratch scratch;
        PositionStore store(budget, scratch_of(&scratch));
        for (const std::uint64_t k : keys) ASSERT_EQ(store.add(k), Status::ok);
        EXPECT_EQ(scratch.opened, budget < keys.size() ? 1 : 0);
        ASSERT_EQ(store.rewind(), Status::ok);
        EXPECT_EQ(read_all(&store, 1000), expected);
        // A second reading, as a packer that measures first makes.
        ASSERT_EQ(store.rewind(), Status::ok);
        EXPECT_EQ(read_all(&store, kStoreLookahead), expected);
    }
}

TEST(PositionStore, RunsThatStartInDescendingOrderMergeToTheSortedEntries) {
    // Budget 2: every two entries make a run, each run's entries below the run before;
    // every node of the heap set-up, down to the root, must be sifted. From 2 runs (the
    // root the only inner node) to 9.
    for (std::uint64_t runs = 2; runs <= 9; ++runs) {
        SCOPED_TRACE(runs);
        std::vector<std::uint64_t> keys;
        for (std::uint64_t r = 0; r < runs; ++r) {
            keys.push_back((1000 - 10 * r) * kWide);
            keys.push_back((1001 - 10 * r) * kWide);
        }
        std::vector<std::uint64_t> expected = keys;
        std::sort(expected.begin(), expected.end());
        Scratch scratch;
        PositionStore store(2, scratch_of(&scratch));
        for (const std::uint64_t k : keys) ASSERT_EQ(store.add(k), Status::ok);
        ASSERT_EQ(store.rewind(), Status::ok);
        EXPECT_EQ(scratch.opened, 1);
        EXPECT_EQ(read_all(&store, 3), expected);
    }
}

enum class Order { shuffled, ascending, descending };

TEST(PositionStore, ListsAboveTheBudgetGoIntoAMapOrRunsAndReadBackSorted) {
    // A budget of 1,000 entries: a map of bits spans up to 512,000 positions, of counts
    // up to 64,000. Dense lists need no file, whatever their order; repeats go into
    // counts where the span allows them, else into runs; positions beyond the map's
    // reach into runs.
    constexpr std::size_t kBudget = 1000;
    constexpr std::uint64_t kTop = UINT64_MAX - 600000;
    const struct {
        const char* what;
        std::size_t n;
        std::uint64_t lowest;
        std::uint64_t width;
        bool repeats;
        Order order;
        int files;
    } cases[] = {
        {"dense", 50000, 7, 499999, false, Order::shuffled, 0},
        {"dense, ascending", 50000, 7, 499999, false, Order::ascending, 0},
        {"dense, descending", 50000, 7, 499999, false, Order::descending, 0},
        {"dense near the top of 64 bits", 50000, kTop, 499999, false, Order::shuffled, 0},
        {"repeats counted", 50000, 64, 60000, true, Order::shuffled, 0},
        {"repeats counted, descending", 50000, 64, 60000, true, Order::descending, 0},
        {"repeats of a span too wide for counts", 50000, 64, 499999, true, Order::shuffled, 1},
        {"a span beyond the map's reach", 50000, 7, 599999, false, Order::ascending, 1},
        {"a span beyond the map's reach, shuffled", 50000, 7, 599999, true, Order::shuffled, 1},
        {"too wide from the start", 50000, 7, 40 * kWide, false, Order::shuffled, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint64_t> keys = spread_keys(c.n, c.lowest, c.width, c.repeats);
        std::vector<std::uint64_t> expected = keys;
        std::sort(expected.begin(), expected.end());
        if (c.order == Order::ascending) keys = expected;
        if (c.order == Order::descending) keys.assign(expected.rbegin(), expected.rend());
        Scratch scratch;
        PositionStore store(kBudget, scratch_of(&scratch));
        for (const std::uint64_t k : keys) ASSERT_EQ(store.add(k), Status::ok);
        ASSERT_EQ(store.rewind(), Status::ok);
        EXPECT_EQ(scratch.opened, c.files);
        EXPECT_EQ(read_all(&store, 777), expected);
        ASSERT_EQ(store.rewind(), Status::ok);
        EXPECT_EQ(read_all(&store, kStoreLookahead), expected);
    }
}

TEST(PositionStore, HeldEntriesReadBackSortedBelowAndAbove32Bits) {
    // Within the budget the entries are held in 32 bits while they fit and in 64 once one
    // does not; each way they sort through a map of bits, of counts, or the radix sort.
    constexpr std::uint64_t k32 = std::uint64_t{1} << 32;
    const struct {
        const char* what;
        std::size_t n;
        std::uint64_t lowest;
        std::uint64_t width;
        bool repeats;
    } cases[] = {
        {"dense, more than a window", 150000, 7, 149999, false},
        {"dense with repeats", 50000, 7, 99999, true},
        {"spread, more than a window", 150000, 3, k32 / 2, true},
        {"up to 2^32 - 1", 1000, k32 - 1000000, 999999, false},
        {"across 2^32", 1000, k32 - 500, 999, false},
        {"above 2^32 from the first", 1000, std::uint64_t{1} << 40, 5000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint64_t> keys = spread_keys(c.n, c.lowest, c.width, c.repeats);
        std::vector<std::uint64_t> expected = keys;
        std::sort(expected.begin(), expected.end());
        Scratch scratch;
        PositionStore store(kDefaultStoreBudget, scratch_of(&scratch));
        for (const std::uint64_t k : keys) ASSERT_EQ(store.add(k), Status::ok);
        ASSERT_EQ(store.rewind(), Status::ok);
        EXPECT_EQ(scratch.opened, 0);
        EXPECT_EQ(read_all(&store, 777), expected);
        // The entry some places past the front, before and after the front moves.
        ASSERT_EQ(store.rewind(), Status::ok);
        for (const std::size_t drop : {std::size_t{0}, std::size_t{1}, c.n - 1}) {
            ASSERT_EQ(store.fill(drop + 1), Status::ok);
            store.drop(drop);
            for (const std::size_t ahead : {std::size_t{0}, std::size_t{5}, c.n - drop - 1, c.n - drop}) {
                bool found = false;
                std::uint64_t position = 1;
                ASSERT_EQ(store.peek(ahead, &found, &position), Status::ok);
                const std::size_t at = drop + ahead;
                EXPECT_EQ(found, at < c.n) << drop << " dropped, " << ahead << " ahead";
                EXPECT_EQ(position, at < c.n ? expected[at] : 0) << drop << " dropped, " << ahead << " ahead";
            }
            ASSERT_EQ(store.rewind(), Status::ok);
        }
        EXPECT_EQ(read_all(&store, kStoreLookahead), expected);
    }
}

TEST(PositionStore, CountsAboveAByteStayAsEntries) {
    // 3,000 entries of one position among a few others: the count map holds 255 of them.
    std::vector<std::uint64_t> keys(3000, 500);
    for (std::size_t i = 0; i < keys.size(); i += 10) keys[i] = 400 + i % 200;
    std::vector<std::uint64_t> expected = keys;
    std::sort(expected.begin(), expected.end());
    Scratch scratch;
    PositionStore store(1000, scratch_of(&scratch));
    for (const std::uint64_t k : keys) ASSERT_EQ(store.add(k), Status::ok);
    ASSERT_EQ(store.rewind(), Status::ok);
    EXPECT_EQ(read_all(&store, 100), expected);
}

TEST(PositionStore, TheLookaheadReachesPastTheCurrentBlock) {
    // More entries than the look-ahead: every fill of kStoreLookahead shows that many,
    // from runs and from a map.
    for (const int bits : {30, 18}) {
        SCOPED_TRACE(bits);
        const std::vector<std::uint64_t> keys = random_keys(kStoreLookahead + 5000, bits, 9);
        Scratch scratch;
        PositionStore store(50000, scratch_of(&scratch));
        for (const std::uint64_t k : keys) ASSERT_EQ(store.add(k), Status::ok);
        ASSERT_EQ(store.rewind(), Status::ok);
        for (int step = 0; step < 3; ++step) {
            ASSERT_EQ(store.fill(kStoreLookahead), Status::ok);
            EXPECT_GE(store.available(), kStoreLookahead);
            store.drop(2000);
        }
    }
}

TEST(PositionStore, AScratchFileThatCannotBeMadeIsReported) {
    Scratch scratch;
    scratch.refuse = true;
    PositionStore store(2, scratch_of(&scratch));
    EXPECT_EQ(store.add(1), Status::ok);
    EXPECT_EQ(store.add(kWide), Status::ok);
    EXPECT_EQ(store.add(2 * kWide), Status::scratch_failed);
}

TEST(PositionStore, EntriesTheMapCannotTakeGoToAFileOnceTheyFillHalfTheBudget) {
    // A budget of 1,000 and a map of bits over the first 2,000 positions (or 400,000,
    // too wide for counts): of the next thousand entries, those far beyond the map's
    // reach, or repeats of the first thousand, stay held after it takes the rest, and go
    // to a file only when they are more than half the budget. The file refused shows when
    // that happens: at the entry after the thousand. With a file, all read back sorted.
    constexpr std::size_t kBudget = 1000;
    for (const bool repeats : {false, true}) {
        for (const std::size_t taken : {std::size_t{1}, std::size_t{500}, std::size_t{501}, std::size_t{999},
                                        std::size_t{1000}}) {
            SCOPED_TRACE(testing::Message() << taken << (repeats ? " repeats" : " far"));
            const std::uint64_t step = repeats ? 400 : 1;
            for (const bool refuse : {true, false}) {
                Scratch scratch;
                scratch.refuse = refuse;
                PositionStore store(kBudget, scratch_of(&scratch));
                std::vector<std::uint64_t> added;
                const auto add = [&](std::uint64_t position) {
                    added.push_back(position);
                    return store.add(position);
                };
                std::uint64_t dense = 1;
                for (std::size_t i = 0; i < kBudget; ++i, dense += step) ASSERT_EQ(add(dense), Status::ok);
                for (std::size_t i = 0; i < kBudget; ++i) {
                    // The repeats from the last of the first thousand down.
                    const std::uint64_t position = i >= taken ? dense++
                                                   : repeats  ? added[kBudget - 1 - i]
                                                              : 1000 * kWide + i;
                    ASSERT_EQ(add(position), Status::ok);
                }
                if (refuse) {
                    EXPECT_EQ(add(dense), taken > kBudget / 2 ? Status::scratch_failed : Status::ok);
                    continue;
                }
                ASSERT_EQ(add(dense), Status::ok);
                ASSERT_EQ(store.rewind(), Status::ok);
                EXPECT_EQ(scratch.opened, taken > kBudget / 2 ? 1 : 0);
                std::sort(added.begin(), added.end());
                EXPECT_EQ(read_all(&store, 777), added);
            }
        }
    }
}

TEST(PositionStore, AMapFilledRegionByRegionReadsBackSorted) {
    // A budget of 50,000: a map of bits spans up to 25.6 M positions, in regions of 2^20;
    // of counts up to 3.2 M, in regions of 2^17; 24 regions and a part either way. Entries
    // on both sides of every region's first position and at the map's ends, among others
    // spread over it, three budgets of them; the lowest and the highest come first, so
    // that the map starts at the lowest (a multiple of 64) and never grows.
    constexpr std::size_t kBudget = 50000;
    constexpr std::uint64_t kBitRegion = std::uint64_t{1} << 20;
    constexpr std::uint64_t kCountRegion = std::uint64_t{1} << 17;
    constexpr std::uint64_t kTop = (UINT64_MAX - 25 * kBitRegion) / 64 * 64;
    const struct {
        const char* what;
        std::uint64_t lowest;
        std::uint64_t region;
        bool repeats;
        int files;
    } cases[] = {
        {"bits", 640, kBitRegion, false, 0},
        {"bits near the top of 64 bits", kTop, kBitRegion, false, 0},
        {"bits with repeats, which stay as entries", 640, kBitRegion, true, 1},
        {"counts", 64, kCountRegion, true, 0},
        {"counts near the top of 64 bits", kTop, kCountRegion, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t width = 24 * c.region + 100;
        std::vector<std::uint64_t> keys = spread_keys(3 * kBudget, c.lowest, width, c.repeats);
        std::size_t at = 0;
        for (std::uint64_t r = 1; r <= 24; ++r) {
            for (const std::uint64_t d : {r * c.region - 1, r * c.region, r * c.region + 1}) {
                keys[1000 + at++] = c.lowest + d;
            }
        }
        keys[1000 + at++] = c.lowest + 1;
        keys[1000 + at++] = c.lowest + width - 1;
        std::iter_swap(keys.begin(), std::min_element(keys.begin(), keys.end()));
        std::iter_swap(keys.begin() + 1, std::max_element(keys.begin(), keys.end()));
        ASSERT_EQ(keys[0], c.lowest);
        ASSERT_EQ(keys[1], c.lowest + width);
        std::vector<std::uint64_t> expected = keys;
        std::sort(expected.begin(), expected.end());
        Scratch scratch;
        PositionStore store(kBudget, scratch_of(&scratch));
        for (const std::uint64_t k : keys) ASSERT_EQ(store.add(k), Status::ok);
        ASSERT_EQ(store.rewind(), Status::ok);
        EXPECT_EQ(scratch.opened, c.files);
        EXPECT_EQ(read_all(&store, kStoreLookahead), expected);
    }
}

TEST(PositionStore, EntriesAtTheMapsEndsReadBackSorted) {
    // A budget of 1,000 whose first entries span 100 words of map (positions 64 to
    // 6,463): the next thousand are turned into offsets until the first outside the
    // map, past its last position or before its first, from which the map grows. Each
    // end at the batch's start, its middle or its end, with its neighbours.
    constexpr std::size_t kBudget = 1000;
    std::vector<std::uint64_t> positions(6400);
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = 64 + i;
    std::uint64_t x = 5;
    for (std::size_t i = positions.size() - 1; i > 0; --i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        std::swap(positions[i], positions[static_cast<std::size_t>((x >> 33) % (i + 1))]);
    }
    std::iter_swap(positions.begin(), std::find(positions.begin(), positions.end(), 64));
    std::iter_swap(positions.begin() + 1, std::find(positions.begin(), positions.end(), 6463));
    for (const std::uint64_t end : {std::uint64_t{6463}, std::uint64_t{6464}, std::uint64_t{63}}) {
        for (const std::size_t at : {std::size_t{0}, std::size_t{500}, std::size_t{997}}) {
            SCOPED_TRACE(testing::Message() << end << " at " << at);
            std::vector<std::uint64_t> keys(positions.begin(), positions.begin() + 2 * kBudget + 1);
            keys[kBudget + at] = end;
            keys[kBudget + at + 1] = end + 1;
            keys[kBudget + at + 2] = end - 1;
            std::vector<std::uint64_t> expected = keys;
            std::sort(expected.begin(), expected.end());
            Scratch scratch;
            PositionStore store(kBudget, scratch_of(&scratch));
            for (const std::uint64_t k : keys) ASSERT_EQ(store.add(k), Status::ok);
            ASSERT_EQ(store.rewind(), Status::ok);
            EXPECT_EQ(scratch.opened, 0);
            EXPECT_EQ(read_all(&store, 777), expected);
        }
    }
}
